// TimeRuleFrom and StoredTime (see stored_time.h).
#include "tools/qxpack/stored_time.h"

#include <cstring>

#include "archive/dos_time.h"
#include "tools/qxpack/create_error.h"

TimeRule TimeRuleFrom(const char* sourceDateEpoch) {
  TimeRule rule;
  if (!sourceDateEpoch || !*sourceDateEpoch) return rule;
  // As `date +%s` prints it: digits only, no sign, no fraction. Eighteen
  // digits at most, so that the value fits without overflow.
  size_t length = strlen(sourceDateEpoch);
  if (length > 18 || strspn(sourceDateEpoch, "0123456789") != length) {
    throw CreateError(std::string("SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not '") +
                      sourceDateEpoch + "'");
  }
  rule.clamped = true;
  for (const char* p = sourceDateEpoch; *p; ++p) rule.latest = rule.latest * 10 + (*p - '0');
  return rule;
}

void StoredTime(const TimeRule& rule, int64_t modified, uint16_t* dosDate, uint16_t* dosTime) {
  if (rule.clamped && modified > rule.latest) modified = rule.latest;
  DosFromSeconds(modified, dosDate, dosTime);
}
