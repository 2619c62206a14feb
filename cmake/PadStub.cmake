# Pads the linked stub with zero bytes to exactly SIZE bytes, so that the
# container header of a package follows the image directly, and writes the
# PE checksum of the padded image into its header (the linker's covers the
# unpadded file). Fails when the linked image is already larger than its
# budget. The stub is linked without a time stamp, so the result depends on
# the sources and the tools alone.
# Usage: cmake -DFILE=<exe> -DSIZE=<bytes> -P PadStub.cmake
file(SIZE "${FILE}" linked)
if(linked GREATER SIZE)
  message(FATAL_ERROR "stub ${FILE} is ${linked} bytes, larger than its budget of ${SIZE} bytes")
endif()
math(EXPR spare "${SIZE} - ${linked}")
message(STATUS "stub linked size: ${linked} bytes (budget ${SIZE}, ${spare} spare)")

# The PE checksum: the 16-bit words of the file, the checksum field taken as
# zero, added with end-around carry, plus the file's length. Zero bytes of
# padding add nothing to the sum, so the linked bytes are summed (an odd last
# byte pairs with a zero) and the padded length added.
file(READ "${FILE}" hex HEX)
if(NOT hex MATCHES "^4d5a")
  message(FATAL_ERROR "stub ${FILE} is not a Windows program")
endif()
string(SUBSTRING "${hex}" 120 8 lfanew)  # e_lfanew at 0x3C, little-endian
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" lfanew "${lfanew}")
math(EXPR field "${lfanew} + 24 + 64")  # CheckSum in the optional header, PE32 and PE32+ alike
math(EXPR odd "${linked} % 2")
if(odd)
  string(APPEND hex "00")
endif()
string(REGEX MATCHALL "...." words "${hex}")
math(EXPR first "${field} / 2")
list(REMOVE_AT words ${first})
list(REMOVE_AT words ${first})
# Each word is read as written, bytes swapped; the end-around-carry sum of
# swapped words is the swapped sum (RFC 1071), so one swap at the end.
set(sum 0)
foreach(word IN LISTS words)
  math(EXPR sum "${sum} + 0x${word}")
endforeach()
while(sum GREATER 65535)
  math(EXPR sum "(${sum} & 0xFFFF) + (${sum} >> 16)")
endwhile()
math(EXPR checksum "(((${sum} & 0xFF) << 8) | (${sum} >> 8)) + ${SIZE}")

execute_process(COMMAND truncate -s "${SIZE}" "${FILE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pad ${FILE} to ${SIZE} bytes")
endif()
set(bytes "")
foreach(shift 0 8 16 24)
  math(EXPR byte "(${checksum} >> ${shift}) & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" byte "${byte}")
  string(LENGTH "${byte}" length)
  if(length EQUAL 1)
    set(byte "0${byte}")
  endif()
  string(APPEND bytes "\\x${byte}")
endforeach()
execute_process(COMMAND printf "${bytes}"
                COMMAND dd "of=${FILE}" bs=1 "seek=${field}" count=4 conv=notrunc status=none
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the checksum into ${FILE}")
endif()
