// Text conversions of the Win32 side. Inside the program every path and name
// is UTF-8; each Windows call gets UTF-16 made here, and every path the system
// gives back is turned into UTF-8 here. Nothing converts a path to the ANSI
// code page with best fit: where an ANSI text must leave the program (the
// tool's command line), ExactAnsiPath gives a spelling that names the same
// file, or says there is none.
#pragma once
#include <windows.h>

// Room for a path in UTF-16 units: 260 and the terminator, as the ANSI calls'
// own conversion buffer had. Longer paths fail as they did there.
constexpr int WidePathRoom = MAX_PATH + 1;

// UTF-8 to UTF-16 into `out` of `room` units, terminated. False, with `out`
// empty, when the text is not valid UTF-8 or does not fit.
bool Utf8ToWide(const char* text, wchar_t* out, int room);
// UTF-16 to UTF-8 into `out` of `room` bytes, terminated. False, with `out`
// empty, when the text holds a lone surrogate or does not fit.
bool WideToUtf8(const wchar_t* text, char* out, int room);

// A UTF-8 text for the screen in UTF-16, with any invalid sequence shown as
// U+FFFD: in the object itself when short (a progress line), else on the
// heap. Holds null when no memory was left.
class ScreenText {
 public:
  explicit ScreenText(const char* text);
  ~ScreenText();
  ScreenText(const ScreenText&) = delete;
  ScreenText& operator=(const ScreenText&) = delete;
  const wchar_t* get() const { return wide; }

 private:
  wchar_t* wide;         // `inlined` or a heap block
  wchar_t inlined[160];  // the text when it fits
};

// The ANSI spelling of an existing file or folder for a program that reads
// ANSI paths: the path itself where its ANSI form is exact, otherwise its
// short (8.3) form where that one is exact. False, with `out` empty, when
// neither is, or it does not fit `room` bytes. A trailing backslash is kept.
bool ExactAnsiPath(const char* path, char* out, int room);
