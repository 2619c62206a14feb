// PumpGate: decides whether a request to dispatch pending window messages
// looks at the queue now. The kit asks after every buffer; under Wine each
// look is a round trip to the server, so the Win32 platform looks only when
// `interval` milliseconds have passed since its last look. The first request
// always looks, and so does the first one after a buffer that took longer
// than the interval. Times are a millisecond counter that wraps (GetTickCount).
#pragma once
#include <cstdint>

class PumpGate {
 public:
  explicit PumpGate(uint32_t intervalMs) : interval(intervalMs) {}

  // True when the queue is to be looked at now; `now` is then the last look.
  bool Due(uint32_t now) {
    if (looked && now - lastLook < interval) return false;  // unsigned: wraps
    looked = true;
    lastLook = now;
    return true;
  }

 private:
  uint32_t interval;      // least time between two looks
  uint32_t lastLook = 0;  // counter value at the last look
  bool looked = false;    // no look yet: the next request looks
};
