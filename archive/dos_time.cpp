// DOS date/time from seconds and shifting (see dos_time.h), by day counts of the proleptic
// Gregorian calendar and back.
#include "archive/dos_time.h"

namespace {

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

void DosFromSeconds(int64_t seconds, uint16_t* dosDate, uint16_t* dosTime) {
  const int64_t first = DaysFromCivil(1980, 1, 1) * 86400;
  const int64_t last = DaysFromCivil(2107, 12, 31) * 86400 + 86398;
  if (seconds < first) seconds = first;
  if (seconds > last) seconds = last;
  int64_t days = seconds / 86400;  // non-negative from here on
  int64_t rest = seconds % 86400;
  int64_t y, m, d;
  CivilFromDays(days, y, m, d);
  MakeDosDateTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), dosDate, dosTime);
}

void ShiftDosTime(uint16_t& dosDate, uint16_t& dosTime, int32_t biasMinutes) {
  int64_t seconds = 0;
  if (!DosSeconds(dosDate, dosTime, &seconds)) return;
  DosFromSeconds(seconds + static_cast<int64_t>(biasMinutes) * 60, &dosDate, &dosTime);
}
