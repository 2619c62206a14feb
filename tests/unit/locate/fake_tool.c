/* A stand-in for the formula tool: an executable whose only purpose is its
   version resource (or the lack of one). */
int main(void) { return 0; }
