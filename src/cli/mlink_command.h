#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_session.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace mlink {

// One command of mlink (or a family of them, such as "names list" and "names
// set"): its place on the command line and what it does after the start-up
// search.
class MlinkCommand {
 public:
  virtual ~MlinkCommand() = default;

  // Adds its subcommands, arguments and option checks.
  virtual void add(CLI::App& app) = 0;
  virtual bool parsed() const = 0;
  // A usage error that the option checks cannot see (a setting the device
  // has not, a value out of its range); empty when there is none. Asked
  // before the link is made, so nothing is sent.
  virtual std::string check() const { return {}; }
  // Whether the name list is written at the end, as the window's close does;
  // every other command leaves the working folder as it found it.
  virtual bool writesNameList() const { return false; }
  // Whether it needs an interface that carries bus frames: without one it
  // does not run, and mlink says why and exits 1.
  virtual bool needsInterface() const { return true; }
  // Whether it works on the bus at all. One that does not (ports) runs
  // without making or opening a link and without the start-up search.
  virtual bool usesLink() const { return true; }
  // Whether the log lines go to standard error from the start, because
  // standard output carries records of the command's own (monitor).
  virtual bool logsToStandardError() const { return false; }
  // Adds its results to session.result (for --json) or prints them after the
  // log lines; returns the exit status.
  virtual int run(CliSession& session, bool opened, std::ostream& out, std::ostream& err) = 0;
};

// Every command, in the order --help lists them.
std::vector<std::unique_ptr<MlinkCommand>> mlinkCommands();

// The commands, each made in the file that implements it.
std::unique_ptr<MlinkCommand> makeDetectCommand();
std::unique_ptr<MlinkCommand> makeTransactCommand();
std::unique_ptr<MlinkCommand> makeDiscoverCommand();
std::unique_ptr<MlinkCommand> makeSniffCommand();
std::unique_ptr<MlinkCommand> makeRawCommand();
std::unique_ptr<MlinkCommand> makeNamesCommand();
std::unique_ptr<MlinkCommand> makeControlCommands();
std::unique_ptr<MlinkCommand> makeUpdateCommand();
std::unique_ptr<MlinkCommand> makeInstallationCommands();
std::unique_ptr<MlinkCommand> makePortsCommand();
std::unique_ptr<MlinkCommand> makeMonitorCommands();

// A device address argument: type letter and index digit, as discovery
// stores them (Z3, A0, S8).
const CLI::Validator& deviceAddressCheck();

}  // namespace mlink
