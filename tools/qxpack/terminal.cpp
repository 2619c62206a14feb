// TerminalPlatform and password input for qxpack's reading commands. The
// window calls of the archive layer arrive here as texts and bar positions;
// everything else goes to the build's default platform.
#include "tools/qxpack/terminal.h"
#include "tools/qxpack/utf8_paths.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int BarWidth = 20;     // characters of the drawn bar
constexpr size_t LineRoom = 78;  // the drawn line is cut to this width

}  // namespace

TerminalPlatform::TerminalPlatform()
    : inner(DefaultPlatform()), previous(SetPlatform(this)), interactive(isatty(fileno(stdout)) != 0) {}

TerminalPlatform::~TerminalPlatform() {
  EndLine();
  SetPlatform(previous);
}

void TerminalPlatform::EndLine() {
  if (lineOpen) fputc('\n', stdout);
  lineOpen = false;
  drawn = 0;
  fflush(stdout);
}

void TerminalPlatform::Draw() {
  char line[LineRoom + 1];
  char bar[BarWidth + 1];
  int filled = percent < 0 ? 0 : percent > 100 ? BarWidth : percent * BarWidth / 100;
  for (int i = 0; i < BarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[BarWidth] = '\0';
  if (percent >= 0)
    BoundedFormat(line, sizeof line, "[%s] %3d%% %s", bar, percent, text);
  else
    BoundedFormat(line, sizeof line, "[%s]      %s", bar, text);
  size_t length = strlen(line);
  fputc('\r', stdout);
  fputs(line, stdout);
  for (size_t i = length; i < drawn; ++i) fputc(' ', stdout);  // blank the rest of the old line
  drawn = length;
  lineOpen = true;
  fflush(stdout);
}

void TerminalPlatform::SetWindowTextTo(WindowRef window, const char* value) {
  if (window != &textTag) return;
  BoundedCopy(text, sizeof text, value ? value : "");
  if (interactive) {
    Draw();
  } else {
    printf("%s\n", text);
  }
}

void TerminalPlatform::SendWindowMessage(WindowRef window, uint32_t message, uintptr_t, intptr_t lParam) {
  if (window != &barTag || message != BarSetPosition) return;
  int value = lParam > 100 ? 100 : static_cast<int>(lParam);
  if (value == percent) return;
  percent = value;
  if (interactive) Draw();
}

void TerminalPlatform::ShowMessage(const char* message, const char* caption) {
  EndLine();
  fprintf(stderr, "%s: %s\n", caption ? caption : "Error", message ? message : "");
}

bool ReadPasswordFile(const char* path, char* password, size_t size) {
  FILE* file = OpenUtf8(path, "rb");
  if (!file) {
    fprintf(stderr, "qxpack: cannot read the password file %s\n", path);
    return false;
  }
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
    WipePassword(password, size);
    fprintf(stderr, "qxpack: the password in %s is too long\n", path);
    return false;
  }
  return true;
}

bool AskPassword(const char* prompt, char* password, size_t size) {
  if (!isatty(fileno(stdin))) return false;
  fputs(prompt, stderr);
  fflush(stderr);
#ifdef _WIN32
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  bool restore = GetConsoleMode(input, &mode) != 0;
  if (restore) SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
#else
  struct termios saved;
  bool restore = tcgetattr(fileno(stdin), &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(stdin), TCSAFLUSH, &quiet);
  }
#endif
  bool ok = fgets(password, static_cast<int>(size), stdin) != nullptr;
#ifdef _WIN32
  if (restore) SetConsoleMode(input, mode);
#else
  if (restore) tcsetattr(fileno(stdin), TCSAFLUSH, &saved);
#endif
  fputc('\n', stderr);
  if (!ok) {
    WipePassword(password, size);
    return false;
  }
  password[strcspn(password, "\r\n")] = '\0';
  return true;
}

void WipePassword(char* password, size_t size) {
  volatile char* p = password;  // volatile: the wipe must not be optimised away
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}
