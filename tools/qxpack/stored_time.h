// The times a package stores, by one rule whatever the machine and its time
// zone: an entry's DOS date and time are its last-write time in UTC, and
// when SOURCE_DATE_EPOCH is set (the reproducible-builds convention) a time
// later than that moment is stored as that moment. The installer reads a DOS
// time as a local time of the machine it runs on, so an installed file shows
// its stored UTC time as a time of the user's zone.
#pragma once
#include <cstdint>
#include <string>

struct TimeRule {
  bool clamped = false;  // SOURCE_DATE_EPOCH given
  int64_t latest = 0;    // then: no stored time is later than this (seconds since 1970, UTC)
};

// The rule from the value of SOURCE_DATE_EPOCH (null or empty: unset).
// Throws CreateError when the value is not a whole number of seconds.
TimeRule TimeRuleFrom(const char* sourceDateEpoch);

// The DOS date and time stored for a last-write time of `modified` seconds
// since 1970 (UTC).
void StoredTime(const TimeRule& rule, int64_t modified, uint16_t* dosDate, uint16_t* dosTime);
