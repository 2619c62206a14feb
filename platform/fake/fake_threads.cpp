// FakeThreads (see fake_threads.h): counts and refuses, else passes on.
#include "platform/fake/fake_threads.h"

FakeThreads::FakeThreads(Threads& wrapped) : inner(wrapped), previous(SetThreads(this)) {}

FakeThreads::~FakeThreads() { SetThreads(previous); }

SysThread* FakeThreads::Start(ThreadRun run, void* context) {
  int attempt = ++attempts;
  bool refused = refuseStart > 0 && (refuseStartsFrom ? attempt >= refuseStart : attempt == refuseStart);
  if (refused) return nullptr;
  SysThread* thread = inner.Start(run, context);
  if (thread) ++started;
  return thread;
}

void FakeThreads::Join(SysThread* thread) {
  if (!thread) return;
  inner.Join(thread);
  ++joined;
}

SysLock* FakeThreads::NewLock() {
  if (refuseLocks) return nullptr;
  SysLock* lock = inner.NewLock();
  if (lock) ++locks;
  return lock;
}

void FakeThreads::Release(SysLock* lock) {
  if (!lock) return;
  inner.Release(lock);
  --locks;
}
