// The few steps of Windows that the reader and writer threads stand on
// (run/threaded_io.h), with what every supported Windows has, XP x64 and
// Server 2003 included: a critical section, auto-reset events (condition
// variables and SRW locks came with Vista), CreateThread with a small
// stack (no C runtime's threads, so no winpthread), and the process's
// affinity mask.
#pragma once

#include <windows.h>

#include <bit>
#include <cstdint>
#include <cstddef>

namespace freshlist {

// Made at the first start of a thread, not at the program's: a run that
// takes no thread pays nothing for them. make() is false when one cannot
// be made, and the run then stays in one thread.
struct Lock {
  CRITICAL_SECTION section{};
  bool made = false;
  bool make() {
    if (!made) {
      ::InitializeCriticalSection(&section);
      made = true;
    }
    return true;
  }
  void take() { ::EnterCriticalSection(&section); }
  void give() { ::LeaveCriticalSection(&section); }
};

// An auto-reset event: each of the threads' events has exactly one thread
// that waits for it, so a signal given while none waits stays set until
// that thread's next wait, which then returns at once. No wake-up is lost.
struct Event {
  HANDLE handle = nullptr;
  bool make() {
    if (handle == nullptr) {
      handle = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    return handle != nullptr;
  }
  void signal() { ::SetEvent(handle); }
};

// Waits, with `lock` held, until `event` is signalled; it may return
// before, so the caller waits in a loop on what it waits for. A signal
// between the lock's release and the wait is kept by the event. No
// timeout: Wine makes one a deadline on a clock that a faked date moves.
inline void wait(Event& event, Lock& lock) {
  lock.give();
  ::WaitForSingleObject(event.handle, INFINITE);
  lock.take();
}

struct Thread {
  HANDLE handle = nullptr;
  void (*main)(void*) = nullptr;
  void* arg = nullptr;
};

inline bool start_thread(Thread& thread, void (*main)(void*), void* arg, std::size_t stack_size) {
  thread.main = main;
  thread.arg = arg;
  thread.handle = ::CreateThread(
      nullptr, stack_size,
      [](void* self) -> DWORD {
        auto* const started = static_cast<Thread*>(self);
        started->main(started->arg);
        return 0;
      },
      &thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return thread.handle != nullptr;
}

inline void join_thread(Thread& thread) {
  ::WaitForSingleObject(thread.handle, INFINITE);
  ::CloseHandle(thread.handle);
  thread.handle = nullptr;
}

// The processors this process may use (start /affinity, a job's limit),
// not the machine's.
inline unsigned processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == FALSE ||
      process == 0) {
    return 1;
  }
  return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

// Ctrl-C and the closing of the console come to a handler in a thread of
// their own, not to the thread that writes: the list's writes hold them
// off themselves (ListWrites, files_windows.cpp), in whichever thread they
// are made. So the threads have nothing of their own to hold.
struct EndingMask {};

inline bool start_thread_unended(Thread& thread, void (*main)(void*), void* arg,
                                 std::size_t stack_size) {
  return start_thread(thread, main, arg, stack_size);
}

inline void hold_endings() {}

inline void let_endings_through(const EndingMask& /*between*/) {}

}  // namespace freshlist
