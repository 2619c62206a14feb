// FakeThreads: the threads seam for tests. It wraps another one (usually the
// build's default) and passes every call on, counting threads and locks, so
// that a test sees every thread joined and every lock released; it can
// claim any number of processors and refuse the Nth thread or lock, so the
// serial path and a pool that started short can be run on any machine.
// Test-only code: the standard library is fine.
#pragma once
#include <atomic>

#include "platform/threads.h"

class FakeThreads final : public Threads {
 public:
  // Wraps `inner` and puts itself in force (SetThreads); the destructor puts
  // the previous seam back.
  explicit FakeThreads(Threads& inner = DefaultThreads());
  ~FakeThreads();

  // Processors claimed (0: the wrapped seam's).
  void SetProcessors(int count) { processors = count; }
  // The `nth` Start (1-based, from now on) gives null; with `from`, every
  // one from then on. Start(0) refuses nothing.
  void RefuseStart(int nth, bool from = false) {
    refuseStart = nth > 0 ? attempts + nth : 0;
    refuseStartsFrom = from;
  }
  // Every NewLock from now on gives null.
  void RefuseLocks(bool refuse = true) { refuseLocks = refuse; }

  int started = 0;  // threads started so far
  int joined = 0;   // threads joined so far
  int locks = 0;    // locks not yet released
  std::atomic<int> waits{0};  // Wait calls, from any thread
  int Live() const { return started - joined; }

  int Processors() override { return processors > 0 ? processors : inner.Processors(); }
  SysThread* Start(ThreadRun run, void* context) override;
  void Join(SysThread* thread) override;
  SysLock* NewLock() override;
  void Release(SysLock* lock) override;
  void Enter(SysLock* lock) override { inner.Enter(lock); }
  void Leave(SysLock* lock) override { inner.Leave(lock); }
  void Wait(SysLock* lock, int which) override {
    waits.fetch_add(1);
    inner.Wait(lock, which);
  }
  void WakeAll(SysLock* lock, int which) override { inner.WakeAll(lock, which); }

  FakeThreads(const FakeThreads&) = delete;
  FakeThreads& operator=(const FakeThreads&) = delete;

 private:
  Threads& inner;
  Threads* previous;
  int processors = 0;
  int attempts = 0;  // Start calls so far
  int refuseStart = 0;
  bool refuseStartsFrom = false;
  bool refuseLocks = false;
};
