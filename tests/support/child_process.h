#pragma once

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>

namespace mlink::test {

// Forks a child that runs `exec` (which is expected to exec a program) and
// dies with the test process, so that a crashed test leaves no server behind.
// Everything `exec` uses should be made before the call: the child of a
// process with threads may do little more than dup2 and exec.
template <typename Exec>
pid_t spawnChild(Exec exec) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    exec();
    ::_exit(127);
  }
  return pid;
}

// Ends a child politely (SIGTERM), and with SIGKILL when it has not ended
// within two seconds. Nothing for pid <= 0.
void endChild(pid_t pid);

}  // namespace mlink::test
