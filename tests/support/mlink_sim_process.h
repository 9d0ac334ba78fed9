#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mlink::test {

// The mlink-sim program serving a scenario (the built-in demo bus when none
// is given) behind a pseudo-terminal, for as long as the object lives; ended
// with SIGTERM. With `linkPath`, the program also makes that symbolic link to
// its terminal (removed when it ends), so a restarted simulator is found at
// the same path.
class MlinkSimProcess {
 public:
  explicit MlinkSimProcess(const std::string& scenario = {}, const std::string& linkPath = {},
                           const std::vector<std::string>& options = {});
  ~MlinkSimProcess();
  MlinkSimProcess(const MlinkSimProcess&) = delete;
  MlinkSimProcess& operator=(const MlinkSimProcess&) = delete;

  // The terminal's path from the program's first line of output; empty when
  // the program is not built or did not start.
  const std::string& path() const { return path_; }
  // Sends the program a signal (SIGUSR1: write the truth file now).
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
  std::string path_;
};

}  // namespace mlink::test
