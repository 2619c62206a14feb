// A DLL that the system-library tests put beside the test program, where a
// hardened search must not find it by bare name.
extern "C" __declspec(dllexport) int PlantedValue() { return 42; }
