// The threads seam on Win32: CreateThread (a thread is its handle), and an
// SRW lock with two condition variables (kernel32 since Vista), kept in the
// process heap.
#include <windows.h>

#include "platform/threads.h"

struct SysLock {
  SRWLOCK lock;
  CONDITION_VARIABLE conditions[2];
};

namespace {

static_assert(sizeof(unsigned long) == sizeof(DWORD), "a thread's function is a LPTHREAD_START_ROUTINE");

class Win32Threads final : public Threads {
 public:
  int Processors() override {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
  }

  SysThread* Start(ThreadRun run, void* context) override {
    return static_cast<SysThread*>(CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(run), context, 0, nullptr));
  }

  void Join(SysThread* thread) override {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }

  // Zeroed memory is an initialised SRW lock and condition variable.
  SysLock* NewLock() override {
    return static_cast<SysLock*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(SysLock)));
  }
  void Release(SysLock* lock) override {
    if (lock) HeapFree(GetProcessHeap(), 0, lock);
  }
  void Enter(SysLock* lock) override { AcquireSRWLockExclusive(&lock->lock); }
  void Leave(SysLock* lock) override { ReleaseSRWLockExclusive(&lock->lock); }
  void Wait(SysLock* lock, int which) override {
    SleepConditionVariableSRW(&lock->conditions[which], &lock->lock, INFINITE, 0);
  }
  void WakeAll(SysLock* lock, int which) override { WakeAllConditionVariable(&lock->conditions[which]); }
};

}  // namespace

namespace {
Win32Threads threads;  // constant-initialised: nothing to run at start-up
}  // namespace

Threads& DefaultThreads() { return threads; }
