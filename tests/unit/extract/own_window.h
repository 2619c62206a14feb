// Finds a visible top-level window of this test process by its title. Test
// programs run side by side on one Wine desktop, so the title alone could
// name another program's dialog.
#pragma once
#include <windows.h>

#include <cstring>

namespace own_window {

struct Search {
  const char* title;
  HWND found;
};

inline BOOL CALLBACK Match(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  char text[128] = "";
  GetWindowTextA(window, text, sizeof text);
  if (std::strcmp(text, search->title) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace own_window

inline HWND FindOwnWindow(const char* title) {
  own_window::Search search = {title, NULL};
  EnumWindows(own_window::Match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
