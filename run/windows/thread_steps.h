// The few steps of Windows that the reader and writer threads stand on
// (run/threaded_io.h), with what every supported Windows has, XP x64 and
// Server 2003 included: a critical section, auto-reset events (condition
// variables and SRW locks came with Vista), CreateThread with a small
// stack (no C runtime's threads, so no winpthread), and the process's
// affinity mask.
#pragma once

#include <windows.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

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
// that waits for it. Each SetEvent, and each wait for one, is a call into
// the kernel, under Wine a round trip to the wineserver of some tens of
// microseconds, and the ring hands over a block each 256 KiB: with a sleep
// in the kernel at each hand-over, the reader's thread made an output-heavy
// log's run under Wine twice as long as one thread's. So a wait first looks
// for a while (20000 of the processor's pauses: from some tens of
// microseconds to a millisecond, by the processor) whether the signal
// comes, and only then sleeps in the kernel, and a signal sets the event
// only for a thread asleep there. Both are made with the lock held. No
// wake-up is lost: the sleep is announced under the lock, and a signal
// given between that and the kernel's wait stays set until the wait, which
// then returns at once.
struct Event {
  HANDLE handle = nullptr;
  std::atomic<std::uint32_t> signals = 0;  // given so far; looked at without the lock
  bool asleep = false;
  bool make() {
    if (handle == nullptr) {
      handle = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    return handle != nullptr;
  }
  void signal() {
    signals.fetch_add(1, std::memory_order_relaxed);
    if (asleep) {
      ::SetEvent(handle);
    }
  }
};

// Waits, with `lock` held, until `event` is signalled; it may return
// before, so the caller waits in a loop on what it waits for. No timeout:
// Wine makes one a deadline on a clock that a faked date moves.
inline void wait(Event& event, Lock& lock) {
  // Under Wine on this machine's kind, the run on an output-heavy log took
  // 0.88 of one thread's time with 4000 looks, 0.84 with 20000.
  constexpr int kLooks = 20000;
  const std::uint32_t before = event.signals.load(std::memory_order_relaxed);
  lock.give();
  for (int look = 0; look < kLooks; ++look) {
    if (event.signals.load(std::memory_order_relaxed) != before) {
      lock.take();
      return;
    }
    YieldProcessor();
  }
  lock.take();
  if (event.signals.load(std::memory_order_relaxed) != before) {
    return;
  }
  event.asleep = true;
  lock.give();
  ::WaitForSingleObject(event.handle, INFINITE);
  lock.take();
  event.asleep = false;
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
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == FALSE || process == 0) {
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
