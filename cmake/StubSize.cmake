# Reads StubSize from container/package_layout.h, the constant's one home.
file(STRINGS "${CMAKE_SOURCE_DIR}/container/package_layout.h" line
     REGEX "^constexpr int32_t StubSize = [0-9]+")
string(REGEX MATCH "StubSize = [0-9]+" assignment "${line}")
string(REGEX MATCH "[0-9]+$" QX_STUB_SIZE "${assignment}")
if(NOT QX_STUB_SIZE)
  message(FATAL_ERROR "StubSize not found in container/package_layout.h")
endif()
