/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe, whose read end an event loop watches and
 * then drains.
 */
#include "system/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace mlink {
namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void noteStop(int) {
  // The write may change errno under the code this handler interrupted.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already says that a stop is asked.
  [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

int makeStopPipe() {
  // Non-blocking, so a full pipe cannot stall the handler nor an empty one the drain.
  if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = noteStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return pipeEnds[0];
}

}  // namespace

int stopSignalDescriptor() {
  // Runs once; a failed -1 is kept too.
  static const int fd = makeStopPipe();
  return fd;
}

void drainStopSignal() {
  char bytes[64];
  while (pipeEnds[0] >= 0 && ::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace mlink
