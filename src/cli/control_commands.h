#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_session.h"

namespace CLI {
class App;
}

namespace mlink {

// read, set, watch, save-config and restore-config: live control and the
// configuration file of one device.
class ControlCommands {
 public:
  void add(CLI::App& app);
  bool parsed() const;
  // A usage error that the option checks cannot see (a setting the device
  // has not, a value out of its range); empty when there is none. Checked
  // before the link is opened, so nothing is sent.
  std::string check() const;
  int run(CliSession& session, bool opened, std::ostream& out);

 private:
  CLI::App* read_ = nullptr;
  CLI::App* set_ = nullptr;
  CLI::App* watch_ = nullptr;
  CLI::App* saveConfig_ = nullptr;
  CLI::App* restoreConfig_ = nullptr;
  std::string address_;
  std::vector<std::string> setArgs_;
  int seconds_ = 0;
  std::string file_;
};

}  // namespace mlink
