// DOS date/time shifting (see dos_time.h), by day counts of the proleptic
// Gregorian calendar.
#include "archive/dos_time.h"

namespace {

int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

// Format notes: date bits 15-9 are years since 1980, 8-5 the month, 4-0 the
// day; time bits 15-11 the hour, 10-5 the minute, 4-0 seconds halved.
void ShiftDosTime(uint16_t& dosDate, uint16_t& dosTime, int32_t biasMinutes) {
  int64_t month = (dosDate >> 5) & 0x0F;
  int64_t day = dosDate & 0x1F;
  if (month < 1 || month > 12 || day < 1) return;
  int64_t seconds = DaysFromCivil(1980 + (dosDate >> 9), month, day) * 86400 +
                    (dosTime >> 11) * 3600 + ((dosTime >> 5) & 0x3F) * 60 + (dosTime & 0x1F) * 2;
  seconds += static_cast<int64_t>(biasMinutes) * 60;
  const int64_t first = DaysFromCivil(1980, 1, 1) * 86400;
  const int64_t last = DaysFromCivil(2107, 12, 31) * 86400 + 86398;
  if (seconds < first) seconds = first;
  if (seconds > last) seconds = last;
  int64_t days = seconds / 86400;  // non-negative from here on
  int64_t rest = seconds % 86400;
  int64_t y, m, d;
  CivilFromDays(days, y, m, d);
  dosDate = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  dosTime = static_cast<uint16_t>(((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2));
}
