// Plays a host that hands its transfer log to the run through a named pipe,
// or that reads the run's list through one:
//
//   pipe_log NAME INSTANCES LOG [HOW]
//
// makes the pipe \\.\pipe\NAME with INSTANCES instances, writes "ready" on
// standard output once clients may connect, and serves the first client that
// connects, to whichever instance, as HOW says:
//
//   close       writes it the bytes of the file LOG, then closes the pipe
//               (the default)
//   disconnect  the same, but ends with DisconnectNamedPipe, as a server
//               that serves the next client on the same instance does
//   stall       writes it the bytes of LOG, then nothing more, and keeps
//               the pipe open until its standard input ends
//   silent      writes it nothing, until its standard input ends
//   unread      takes the list: the pipe is inbound, with small buffers, and
//               is never read, until its standard input ends (LOG unused)
//
// Ends with 0 when the client took all it was given. Built for Windows by
// tools/test-windows; run under Wine by the tests.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Waits for an overlapped call on `pipe` to end; false when it failed.
bool finished(HANDLE pipe, OVERLAPPED& call) {
  DWORD done = 0;
  return ::GetOverlappedResult(pipe, &call, &done, TRUE) != FALSE;
}

// Until the test closes this program's standard input.
void wait_for_end_of_input() {
  char byte = 0;
  DWORD got = 0;
  HANDLE const in = ::GetStdHandle(STD_INPUT_HANDLE);
  while (::ReadFile(in, &byte, 1, &got, nullptr) != FALSE && got > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    return 2;
  }
  const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
  const int instances = std::atoi(argv[2]);
  const std::string how = argc == 5 ? argv[4] : "close";
  const bool unread = how == "unread";
  std::string log;
  if (!unread) {
    FILE* in = std::fopen(argv[3], "rb");
    if (in == nullptr) {
      return 2;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
      log.append(buffer, got);
    }
    std::fclose(in);
  }
  std::vector<HANDLE> pipes;
  std::vector<OVERLAPPED> connects(static_cast<std::size_t>(instances));
  std::vector<HANDLE> events;
  const DWORD direction = unread ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  const DWORD buffer = unread ? 4096 : 1U << 16U;
  for (int i = 0; i < instances; ++i) {
    HANDLE const pipe = ::CreateNamedPipeA(
        name.c_str(), direction | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT,
        static_cast<DWORD>(instances), buffer, buffer, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      return 1;
    }
    OVERLAPPED& connect = connects[static_cast<std::size_t>(i)];
    connect.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A client that came before the call is connected already.
    if (::ConnectNamedPipe(pipe, &connect) == FALSE && ::GetLastError() == ERROR_PIPE_CONNECTED) {
      ::SetEvent(connect.hEvent);
    }
    pipes.push_back(pipe);
    events.push_back(connect.hEvent);
  }
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  const DWORD first =
      ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 60000);
  if (first >= WAIT_OBJECT_0 + events.size()) {
    return 3;
  }
  HANDLE const pipe = pipes[first - WAIT_OBJECT_0];
  bool taken = true;
  if (how != "silent" && !unread) {
    OVERLAPPED write{};
    write.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool wrote =
        (::WriteFile(pipe, log.data(), static_cast<DWORD>(log.size()), nullptr, &write) != FALSE ||
         ::GetLastError() == ERROR_IO_PENDING) &&
        finished(pipe, write);
    // Until the client has read it all.
    taken = wrote && ::FlushFileBuffers(pipe) != FALSE;
  }
  if (how == "disconnect") {
    taken = ::DisconnectNamedPipe(pipe) != FALSE && taken;
  } else if (how == "stall" || how == "silent" || unread) {
    wait_for_end_of_input();
  } else if (how != "close") {
    return 2;
  }
  for (HANDLE p : pipes) {
    ::CloseHandle(p);
  }
  return taken ? 0 : 1;
}
