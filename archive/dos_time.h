// DOS date and time arithmetic for the written files: an entry's local DOS
// date and time shifted by the time-zone bias into UTC.
#pragma once
#include <cstdint>

// Adds `biasMinutes` to the DOS date and time, counting seconds from 1970 in
// the plain Gregorian calendar. Results outside 1980..2107 are held at the
// nearest end; a date with no valid month or day is left as it is.
void ShiftDosTime(uint16_t& dosDate, uint16_t& dosTime, int32_t biasMinutes);
