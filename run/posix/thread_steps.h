// The few steps of POSIX that the reader and writer threads stand on
// (run/threaded_io.h): a lock, a wait that never loses a wake-up, a thread's
// start and end, the processors of the run, and the ending signals, which
// the threads hold off but between two writes of the list.
#pragma once

#include <pthread.h>
#include <signal.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <unistd.h>

#include <cstddef>

namespace freshlist {

// The signals that end a program and can be held off: all but its own
// faults, which cannot wait.
inline void ending_signals(sigset_t& set) {
  sigfillset(&set);
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&set, fault);
  }
}

// A mutex and a condition variable, not std::atomic's wait: every step is
// one read or write of hundreds of kilobytes, so what a hand-over costs does
// not show, and this pair has never lost a wake-up. Both are ready as they
// are (make).
struct Lock {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  static bool make() { return true; }
  void take() { pthread_mutex_lock(&mutex); }
  void give() { pthread_mutex_unlock(&mutex); }
};

struct Event {
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  static bool make() { return true; }
  // Wakes the one thread that waits for it, or the next one that does.
  void signal() { pthread_cond_signal(&condition); }
};

// Waits, with `lock` held, until `event` is signalled; it may return
// before, so the caller waits in a loop on what it waits for.
inline void wait(Event& event, Lock& lock) {
  pthread_cond_wait(&event.condition, &lock.mutex);
}

struct Thread {
  pthread_t id{};
  void (*main)(void*) = nullptr;
  void* arg = nullptr;
};

inline bool start_thread(Thread& thread, void (*main)(void*), void* arg, std::size_t stack_size) {
  thread.main = main;
  thread.arg = arg;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  static_cast<void>(pthread_attr_setstacksize(&attributes, stack_size));
  const bool started = pthread_create(
                           &thread.id, &attributes,
                           [](void* self) -> void* {
                             auto* const started_thread = static_cast<Thread*>(self);
                             started_thread->main(started_thread->arg);
                             return nullptr;
                           },
                           &thread) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

inline void join_thread(Thread& thread) {
  pthread_join(thread.id, nullptr);
}

inline unsigned processors() {
#if defined(__linux__)
  // The processors this run may use (taskset, a container's share), not the
  // machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

// What comes of the ending signals between two writes of the list: the
// signal mask before the main thread held them.
using EndingMask = sigset_t;

// Starts a thread that never takes an ending signal: started with them
// blocked, it keeps the mask.
inline bool start_thread_unended(Thread& thread, void (*main)(void*), void* arg,
                                 std::size_t stack_size) {
  sigset_t ending;
  sigset_t before;
  ending_signals(ending);
  if (pthread_sigmask(SIG_BLOCK, &ending, &before) != 0) {
    return false;
  }
  const bool started = start_thread(thread, main, arg, stack_size);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

// The writer's, around each write: the ending signals held while it
// writes, and let through as `between` has them after a write that did not
// fail.
inline void hold_endings() {
  sigset_t ending;
  ending_signals(ending);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

inline void let_endings_through(const EndingMask& between) {
  pthread_sigmask(SIG_SETMASK, &between, nullptr);
}

}  // namespace freshlist
