#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/link.h"
#include "support/temp_dir.h"

namespace mlink::test {

// What one run of mlink left: its exit status and both output streams.
struct CliOutcome {
  int status = -1;
  std::string out;
  std::string err;

  // The lines of standard output, or only those that start with `prefix`.
  std::vector<std::string> lines(std::string_view prefix = {}) const;
  bool hasLine(std::string_view line) const;
  // The lines of standard error that say why (the others are progress).
  std::vector<std::string> errors() const;
  // Every set that went on the bus (the traffic log's requests; queries end
  // in "??").
  std::vector<std::string> sets() const;
};

// Runs mlink in this process with the arguments after the program name.
CliOutcome runCli(std::vector<std::string> args);
// The same with --workdir naming the folder, before the other arguments.
CliOutcome runCli(const TempDir& workdir, std::vector<std::string> args);
// The same on a link that the test made (a simulated bus on the test's
// virtual clock).
CliOutcome runCli(const TempDir& workdir, std::vector<std::string> args, Link& link);
// The same on a link that the test made, with the session's timers and waits
// on `clock` (a virtual clock: minutes of watching take microseconds).
CliOutcome runCli(const TempDir& workdir, std::vector<std::string> args, Link& link, Clock& clock);

}  // namespace mlink::test
