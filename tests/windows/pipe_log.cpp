// Plays a host that hands its transfer log to the run through a named pipe:
//
//   pipe_log NAME INSTANCES LOG
//
// makes the pipe \\.\pipe\NAME with INSTANCES instances, writes "ready" on
// standard output once clients may connect, and writes the bytes of the file
// LOG to the first client that connects, to whichever instance, then closes
// the pipe. Ends with 0 when that client took them all. Built for Windows by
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
  const int instances = std::atoi(argv[2]);
  std::string log;
  if (FILE* in = std::fopen(argv[3], "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
      log.append(buffer, got);
    }
    std::fclose(in);
  } else {
    return 2;
  }
  std::vector<HANDLE> pipes;
  std::vector<OVERLAPPED> connects(static_cast<std::size_t>(instances));
  std::vector<HANDLE> events;
  for (int i = 0; i < instances; ++i) {
    HANDLE const pipe = ::CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT,
        static_cast<DWORD>(instances), 1U << 16U, 1U << 16U, 0, nullptr);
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
  OVERLAPPED write{};
  write.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const bool wrote =
      (::WriteFile(pipe, log.data(), static_cast<DWORD>(log.size()), nullptr, &write) != FALSE ||
       ::GetLastError() == ERROR_IO_PENDING) &&
      finished(pipe, write);
  // Until the client has read it all.
  const bool taken = wrote && ::FlushFileBuffers(pipe) != FALSE;
  for (HANDLE p : pipes) {
    ::CloseHandle(p);
  }
  return taken ? 0 : 1;
}
