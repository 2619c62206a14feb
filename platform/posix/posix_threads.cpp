// The threads seam on pthreads: a thread per Start, a mutex with two
// condition variables per lock.
#include <pthread.h>
#include <unistd.h>

#include <new>

#include "platform/threads.h"

struct SysThread {
  pthread_t thread;
  ThreadRun run;
  void* context;
};

struct SysLock {
  pthread_mutex_t mutex;
  pthread_cond_t conditions[2];
};

namespace {

void* RunThread(void* self) {
  SysThread* thread = static_cast<SysThread*>(self);
  thread->run(thread->context);
  return nullptr;
}

class PosixThreads final : public Threads {
 public:
  int Processors() override {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
  }

  SysThread* Start(ThreadRun run, void* context) override {
    SysThread* thread = new (std::nothrow) SysThread{pthread_t(), run, context};
    if (!thread) return nullptr;
    if (pthread_create(&thread->thread, nullptr, RunThread, thread) != 0) {
      delete thread;
      return nullptr;
    }
    return thread;
  }

  void Join(SysThread* thread) override {
    if (!thread) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
  }

  SysLock* NewLock() override {
    SysLock* lock = new (std::nothrow) SysLock;
    if (!lock) return nullptr;
    pthread_mutex_init(&lock->mutex, nullptr);
    for (pthread_cond_t& condition : lock->conditions) pthread_cond_init(&condition, nullptr);
    return lock;
  }

  void Release(SysLock* lock) override {
    if (!lock) return;
    for (pthread_cond_t& condition : lock->conditions) pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&lock->mutex);
    delete lock;
  }

  void Enter(SysLock* lock) override { pthread_mutex_lock(&lock->mutex); }
  void Leave(SysLock* lock) override { pthread_mutex_unlock(&lock->mutex); }
  void Wait(SysLock* lock, int which) override { pthread_cond_wait(&lock->conditions[which], &lock->mutex); }
  void WakeAll(SysLock* lock, int which) override { pthread_cond_broadcast(&lock->conditions[which]); }
};

}  // namespace

namespace {
PosixThreads threads;  // constant-initialised: nothing to run at start-up
}  // namespace

Threads& DefaultThreads() { return threads; }
