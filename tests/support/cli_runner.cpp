#include "support/cli_runner.h"

#include <algorithm>
#include <sstream>

#include "cli/mlink_app.h"

namespace mlink::test {

std::vector<std::string> CliOutcome::lines(std::string_view prefix) const {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

std::vector<std::string> CliOutcome::errors() const {
  std::vector<std::string> found;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("mlink: ", 0) == 0) found.push_back(line);
  }
  return found;
}

std::vector<std::string> CliOutcome::sets() const {
  std::vector<std::string> found;
  for (const std::string& r : lines("Request: ")) {
    if (r.find("-??>") == std::string::npos) found.push_back(r);
  }
  return found;
}

bool CliOutcome::hasLine(std::string_view line) const {
  const std::vector<std::string> all = lines();
  return std::find(all.begin(), all.end(), line) != all.end();
}

CliOutcome runCli(std::vector<std::string> args) {
  args.insert(args.begin(), "mlink");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = runMlink(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

CliOutcome runCli(const TempDir& workdir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--workdir", workdir.path().string()});
  return runCli(std::move(args));
}

CliOutcome runCli(const TempDir& workdir, std::vector<std::string> args, Link& link) {
  args.insert(args.begin(), {"mlink", "--workdir", workdir.path().string()});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = runMlink(static_cast<int>(argv.size()), argv.data(), out, err, link);
  return {status, out.str(), err.str()};
}

CliOutcome runCli(const TempDir& workdir, std::vector<std::string> args, Link& link, Clock& clock) {
  args.insert(args.begin(), {"mlink", "--workdir", workdir.path().string()});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = runMlink(static_cast<int>(argv.size()), argv.data(), out, err, link, clock);
  return {status, out.str(), err.str()};
}

}  // namespace mlink::test
