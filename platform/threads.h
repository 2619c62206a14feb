// The threads seam: worker threads, and a lock with two conditions to wait
// on, for work that runs beside the extraction (the AES key prefetch).
// platform/win32 builds it on CreateThread, an SRW lock and condition
// variables (all in kernel32 since Vista), platform/posix on pthreads.
// A seam that cannot start a thread returns null, and the caller then does
// the work itself, as it did without threads.
//
// Objects are opaque and owned by the caller until released. Enter, Leave,
// Wait and WakeAll may be called from any thread; the rest from the thread
// that made the objects.
#pragma once

struct SysThread;  // a running thread, until joined
struct SysLock;    // a lock with conditions 0 and 1

// A thread's function, in the system's own calling convention, so that a
// Win32 thread starts it with no trampoline of ours. Its result is unused.
#if defined(_WIN32)
#define QX_THREAD_CALL __stdcall
#else
#define QX_THREAD_CALL
#endif
using ThreadRun = unsigned long(QX_THREAD_CALL*)(void* context);

class Threads {
 public:

  // Processors the system offers (at least 1).
  virtual int Processors() = 0;
  // Runs `run(context)` on a new thread; null when none could be started.
  virtual SysThread* Start(ThreadRun run, void* context) = 0;
  // Waits until the thread has returned, and releases it.
  virtual void Join(SysThread* thread) = 0;

  // A lock, null without memory; released only when no thread holds or
  // waits on it.
  virtual SysLock* NewLock() = 0;
  virtual void Release(SysLock* lock) = 0;
  virtual void Enter(SysLock* lock) = 0;
  virtual void Leave(SysLock* lock) = 0;
  // With the lock held: leaves it, waits until condition `which` (0 or 1) is
  // woken (or spuriously), and holds it again.
  virtual void Wait(SysLock* lock, int which) = 0;
  virtual void WakeAll(SysLock* lock, int which) = 0;

 protected:
  // Never deleted through the seam: the build's own lives for the process
  // and needs no clean-up at exit.
  ~Threads() = default;
};

// The threads in force: the build's own unless a test has put others in
// place. SetThreads returns the ones it replaces.
Threads& SysThreads();
Threads* SetThreads(Threads* threads);

// The build's own threads (Win32 or pthreads), defined by that implementation.
Threads& DefaultThreads();
