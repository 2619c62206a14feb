# Pads the linked stub with zero bytes to exactly SIZE bytes, so that the
# container header of a package follows the image directly. Fails when the
# linked image is already larger than its budget.
# Usage: cmake -DFILE=<exe> -DSIZE=<bytes> -P PadStub.cmake
file(SIZE "${FILE}" linked)
if(linked GREATER SIZE)
  message(FATAL_ERROR "stub ${FILE} is ${linked} bytes, larger than its budget of ${SIZE} bytes")
endif()
math(EXPR spare "${SIZE} - ${linked}")
message(STATUS "stub linked size: ${linked} bytes (budget ${SIZE}, ${spare} spare)")
execute_process(COMMAND truncate -s "${SIZE}" "${FILE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pad ${FILE} to ${SIZE} bytes")
endif()
