#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mlink::test {

// One run of a program of the build (or of the system) in a process of its
// own: how it ended and what it wrote.
struct ProgramRun {
  int status = -1;  // its exit status; -1 when a signal ended it
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) to its end, at most `timeoutMs` (then it is
// killed and the run says SIGKILL), its standard input from `input` (none:
// /dev/null).
ProgramRun runProgram(const std::vector<std::string>& argv, int timeoutMs = 60'000,
                      const std::filesystem::path& input = {});

// strace's option that lets a program of a sanitizer's build run under it:
// LeakSanitizer cannot work under ptrace, so it is switched off for the
// traced program ("-E", then this).
std::string sanitizerUnderPtrace();

// Starts `argv` with its standard output and error going to `log`; the
// caller waits for it (waitProgram) or ends it (endChild).
pid_t startProgram(const std::vector<std::string>& argv, const std::filesystem::path& log);
// Waits at most `timeoutMs` for a started program; its exit status, -1 when
// a signal ended it or it was still running (then it is killed).
int waitProgram(pid_t pid, int timeoutMs);

}  // namespace mlink::test
