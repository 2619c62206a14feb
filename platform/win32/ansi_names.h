// Names in the ANSI or the OEM code page turned into UTF-8 for the Win32 platform.
#pragma once
#include <cstddef>

// The seam's AnsiToUtf8 (see platform.h): CP_ACP to UTF-16 as the ANSI file
// calls read it, then UTF-16 to UTF-8.
int AnsiCodePageToUtf8(const char* ansi, size_t length, char* utf8, size_t room, size_t* written);
// The seam's OemToUtf8: the same from CP_OEMCP.
int OemCodePageToUtf8(const char* oem, size_t length, char* utf8, size_t room, size_t* written);
