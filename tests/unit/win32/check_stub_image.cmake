# Checks the built stub: exactly SIZE bytes, a 32-bit GUI program, and only
# system DLLs imported; version, comctl32 and comdlg32 are loaded at run time
# from the system folder and must not appear among the imports.
# Usage: cmake -DSTUB=<exe> -DSIZE=<bytes> -DOBJDUMP=<objdump> -P check_stub_image.cmake
file(SIZE "${STUB}" size)
if(NOT size EQUAL SIZE)
  message(FATAL_ERROR "stub is ${size} bytes, not ${SIZE}")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${STUB}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${STUB}")
endif()
if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "stub is not a 32-bit PE image")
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
