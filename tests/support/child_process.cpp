/*
 * Signals a child process, then polls until it is reaped, so no zombie stays.
 */
#include "support/child_process.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace mlink::test {

void endChild(pid_t pid) {
  // kill() would signal a whole process group for 0 or -1, a failed fork's result.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // 0 means still running; the pid, or -1 if already reaped, ends the loop.
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace mlink::test
