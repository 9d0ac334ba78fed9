#pragma once

#include <ostream>
#include <string>

#include "cli/cli_session.h"

namespace CLI {
class App;
}

namespace mlink {

// mlink update FILE: the window's firmware update without the window. The log
// lines go to standard output, a progress bar to standard error; the status
// is 0 only when the device acknowledged every record.
class UpdateCommand {
 public:
  void add(CLI::App& app);
  bool parsed() const;
  int run(CliSession& session, bool opened, std::ostream& err);

 private:
  CLI::App* command_ = nullptr;
  std::string image_;
};

}  // namespace mlink
