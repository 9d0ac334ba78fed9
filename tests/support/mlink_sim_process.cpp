/*
 * Starts the simulator as a child with its standard output on a pipe and takes the first line as
 * the terminal's path. The constructor blocks until that line is complete, the output ends or ten
 * seconds pass. Without an executable program or a pipe it returns early, with an empty path and
 * pid_ still -1.
 */
#include "support/mlink_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <vector>

#include "support/build_paths.h"
#include "support/child_process.h"

namespace mlink::test {

MlinkSimProcess::MlinkSimProcess(const std::string& scenario, const std::string& linkPath,
                                 const std::vector<std::string>& options) {
  const std::string program = binaryDir() + "/mlink-sim";
  if (::access(program.c_str(), X_OK) != 0) return;
  std::array<int, 2> out{};
  if (::pipe(out.data()) != 0) return;
  pid_ = spawnChild([&] {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    std::vector<const char*> args = {"mlink-sim"};
    if (!scenario.empty()) args.insert(args.end(), {"--scenario", scenario.c_str()});
    if (!linkPath.empty()) args.insert(args.end(), {"--link", linkPath.c_str()});
    for (const std::string& o : options) args.push_back(o.c_str());
    args.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char* const*>(args.data()));
  });
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // A read of 0 bytes means the child's output was closed, so a program that exits early does
    // not cost the full ten seconds.
    if (::read(out[0], &c, 1) != 1 || c == '\n') break;
    path_ += c;
  }
  ::close(out[0]);
}

void MlinkSimProcess::signal(int number) const {
  // The check matters because kill() with -1 addresses every process that the caller may signal.
  if (pid_ > 0) ::kill(pid_, number);
}

MlinkSimProcess::~MlinkSimProcess() {
  endChild(pid_);
}

}  // namespace mlink::test
