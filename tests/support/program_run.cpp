/*
 * Runs programs as child processes with their standard streams on files, and polls for their end
 * against a deadline. runProgram does both steps and reads the files back, while startProgram and
 * waitProgram split them so that the caller can act while the program runs. Waiting reaps the
 * child, so a pid is good for one wait.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace mlink::test {
namespace {

pid_t spawn(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath, const std::string& inPath = "/dev/null") {
  // Built before the fork, so the child need not allocate; the pointers borrow the strings of
  // `args`.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return spawnChild([&] {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // One descriptor for both streams when the paths match: two would each keep their own offset
    // and overwrite one another's text.
    const int err =
        errPath == outPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open(inPath.c_str(), O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
  });
}

// The status of a child that ended within the time; killed otherwise.
int waitFor(pid_t pid, int timeoutMs, int& signal) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // Gives 0 while the child still runs, its pid once it has ended.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    // The second wait blocks until the killed child is reaped, so `status` then normally reports
    // SIGKILL.
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) {
    signal = WTERMSIG(status);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, int timeoutMs,
                      const std::filesystem::path& input) {
  TempDir dir;
  const std::string out = (dir / "out").string();
  const std::string err = (dir / "err").string();
  ProgramRun run;
  const pid_t pid = spawn(argv, out, err, input.empty() ? "/dev/null" : input.string());
  // A failed fork leaves the defaults: status -1 with signal 0.
  if (pid < 0) return run;
  run.status = waitFor(pid, timeoutMs, run.signal);
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

std::string sanitizerUnderPtrace() {
  const char* given = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and ours goes last, where it overrides an earlier detect_leaks:
  // "verbosity=1" becomes "ASAN_OPTIONS=verbosity=1:detect_leaks=0".
  return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") +
         "detect_leaks=0";
}

pid_t startProgram(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  return spawn(argv, log.string(), log.string());
}

int waitProgram(pid_t pid, int timeoutMs) {
  int signal = 0;
  return waitFor(pid, timeoutMs, signal);
}

}  // namespace mlink::test
