// The one reader of password files (see password_file.h).
#include "tools/qxpack/password_file.h"

#include <cstdio>

#include "platform/text.h"
#include "tools/qxpack/os.h"

PasswordFileResult ReadPasswordFile(const char* path, char* password, size_t size) {
  FILE* file = OpenFile(path, "rb");
  if (!file) return PasswordFileResult::Unreadable;
  size_t length = 0;
  bool tooLong = false;
  int c;
  while ((c = fgetc(file)) != EOF && c != '\n') {
    if (length + 1 >= size) {
      tooLong = true;
      break;
    }
    password[length++] = static_cast<char>(c);
  }
  fclose(file);
  if (length > 0 && password[length - 1] == '\r') --length;
  password[length] = '\0';
  if (tooLong) {
    SecureWipe(password, size);
    return PasswordFileResult::TooLong;
  }
  return PasswordFileResult::Read;
}
