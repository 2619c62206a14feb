# Checks the built stub against its own kind: exactly SIZE bytes, a PE32
# i386 image (KIND win32) or a PE32+ x86-64 image (KIND win64), a GUI
# program, and only system DLLs imported; version, comctl32 and comdlg32 are
# loaded at run time from the system folder and must not appear among the
# imports. The kind is read from the image's own header as well as from
# objdump, so a stub of the other kind fails whichever tool is wrong.
# Usage: cmake -DSTUB=<exe> -DSIZE=<bytes> -DKIND=win32|win64 -DOBJDUMP=<objdump>
#              -P check_stub_image.cmake
file(SIZE "${STUB}" size)
if(NOT size EQUAL SIZE)
  message(FATAL_ERROR "stub is ${size} bytes, not ${SIZE}")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${STUB}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${STUB}")
endif()
# The PE header: "PE\0\0" at the offset in e_lfanew, the machine right after
# it, the optional header's magic 24 bytes after the signature.
file(READ "${STUB}" lfanew OFFSET 60 LIMIT 4 HEX)
string(SUBSTRING "${lfanew}" 0 2 b0)
string(SUBSTRING "${lfanew}" 2 2 b1)
math(EXPR pe "0x${b1}${b0}")
file(READ "${STUB}" signature OFFSET ${pe} LIMIT 6 HEX)
math(EXPR magic_at "${pe} + 24")
file(READ "${STUB}" magic OFFSET ${magic_at} LIMIT 2 HEX)
if(KIND STREQUAL "win32")
  set(want_format "file format pei-i386")
  set(want_header "504500004c01")  # PE, machine 0x014C (i386)
  set(want_magic "0b01")           # 0x10B: PE32
elseif(KIND STREQUAL "win64")
  set(want_format "file format pei-x86-64")
  set(want_header "504500006486")  # PE, machine 0x8664 (x86-64)
  set(want_magic "0b02")           # 0x20B: PE32+
else()
  message(FATAL_ERROR "KIND must be win32 or win64, not '${KIND}'")
endif()
if(NOT dump MATCHES "${want_format}" OR NOT signature STREQUAL want_header OR NOT magic STREQUAL want_magic)
  message(FATAL_ERROR "stub is not a ${KIND} PE image (header ${signature}, magic ${magic})")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+0+2[ \t]")
  message(FATAL_ERROR "stub is not a GUI program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(allowed kernel32.dll user32.dll advapi32.dll msvcrt.dll gdi32.dll shell32.dll)
foreach(line ${imports})
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(FIND allowed "${dll}" known)
  if(known EQUAL -1)
    message(FATAL_ERROR "stub imports ${dll}")
  endif()
  message(STATUS "imports ${dll}")
endforeach()

# Paths go to the system only through the wide calls: the ANSI forms would
# turn a name beyond the ANSI code page into its best fit, another file. None
# of the ANSI calls that take or give a path may be imported, nor looked up
# by name at run time.
set(ansi_path_calls
  CreateFileA CreateDirectoryA DeleteFileA RemoveDirectoryA GetFileAttributesA
  SetFileAttributesA FindFirstFileA GetModuleFileNameA GetTempPathA GetTempFileNameA
  GetCurrentDirectoryA SetCurrentDirectoryA GetShortPathNameA GetFullPathNameA
  GetSystemDirectoryA LoadLibraryExA SetDllDirectoryA RegOpenKeyExA RegEnumKeyExA
  RegQueryValueExA GetFileVersionInfoSizeA GetFileVersionInfoA VerQueryValueA
  GetOpenFileNameA)
file(STRINGS "${STUB}" names REGEX "^[A-Za-z]+A$")
foreach(call ${ansi_path_calls})
  list(FIND names "${call}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "stub names the ANSI path call ${call}")
  endif()
endforeach()
