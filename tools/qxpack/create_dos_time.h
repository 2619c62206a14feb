// DOS date and time as ZIP entries record them: local time, two-second steps,
// years 1980 to 2107. Times outside that range are clamped to its ends.
//
// Format notes: date = (year - 1980) << 9 | month << 5 | day;
// time = hour << 11 | minute << 5 | second / 2.
#pragma once
#include <cstdint>

inline void MakeDosDateTime(int year, int month, int day, int hour, int minute, int second,
                            uint16_t* dosDate, uint16_t* dosTime) {
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  *dosDate = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  *dosTime = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
