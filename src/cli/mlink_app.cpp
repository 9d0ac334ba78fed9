/*
 * Runs one mlink command from its argument list to an exit status. The public entry points differ
 * only in the link and clock they hand to runWith. That parses the options, picks the named
 * command, lets it check its arguments and gives a made or borrowed link to a CliSession. Start-up
 * search, command, closing and output follow in that order, and the session gathers the log,
 * result and failure text printed at the end.
 */
#include "cli/mlink_app.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/link_registry.h"
#include "cli/cli_session.h"
#include "cli/mlink_command.h"
#include "link/forwarding_link.h"
#include "link/serial_port_link.h"
#include "mlink_version.h"

namespace mlink {

// CLI11 takes an empty string as valid and any other text as the error message. The validator is
// static, so the returned reference stays good after the call.
const CLI::Validator& deviceAddressCheck() {
  static const CLI::Validator check(
      [](std::string& s) {
        return deviceAddressOf(s) ? std::string()
                                  : std::string("must be a device address such as Z3, A0 or S8");
      },
      "ADDR");
  return check;
}

// Each call makes new command objects, so arguments parsed in one in-process run do not carry over
// to the next.
std::vector<std::unique_ptr<MlinkCommand>> mlinkCommands() {
  std::vector<std::unique_ptr<MlinkCommand>> commands;
  commands.push_back(makeDetectCommand());
  commands.push_back(makeTransactCommand());
  commands.push_back(makeDiscoverCommand());
  commands.push_back(makeSniffCommand());
  commands.push_back(makeRawCommand());
  commands.push_back(makeNamesCommand());
  commands.push_back(makeControlCommands());
  commands.push_back(makeUpdateCommand());
  commands.push_back(makeInstallationCommands());
  commands.push_back(makePortsCommand());
  commands.push_back(makeMonitorCommands());
  return commands;
}

namespace {

nlohmann::json busCountersJson(const BusCounters& c) {
  return {{"exchanges", c.exchanges},   {"answered", c.answered},
          {"refused", c.refused},       {"timeouts", c.timeouts},
          {"badAnswers", c.badAnswers}, {"notTheAnswer", c.notTheAnswer},
          {"repeated", c.repeated},     {"noise", c.noise}};
}

// The first word of the command line that is neither an option, an option's
// value nor a command: what the user meant as a command.
std::string unknownCommand(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word.rfind("-", 0) == 0) {
      // A word such as --attempts=3 holds its own value, so only the form without "=" can take the
      // next word. For "--attempts 3 foo" the 3 is skipped and foo is reported; a flag such as
      // --json skips nothing.
      const CLI::Option* option =
          word.find('=') == std::string::npos ? app.get_option_no_throw(word) : nullptr;
      if (option != nullptr && option->get_items_expected_min() > 0) ++i;
      continue;
    }
    for (const CLI::App* sub : app.get_subcommands({})) {
      // With a known command the parse failed for another reason, and the caller lets CLI11 word
      // the error.
      if (sub->get_name() == word) return {};
    }
    return word;
  }
  return {};
}

int runWith(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link* given,
            Clock& clock) {
  CLI::App app{"Morvaline Link command line: one service operation per call", "mlink"};
  setOneLineUsageErrors(app, "mlink");
  app.set_version_flag("--version", std::string("mlink ") + kVersion);
  app.require_subcommand(1);
  // Lets the common options stand after the command too, as in "mlink ports --json". CLI11
  // subcommands copy this setting when they are created, so it must come before the commands are
  // added.
  app.fallthrough();
  CommonOptions common;
  addLinkOptions(app, common.link);
  app.add_option("--workdir", common.workdir,
                 "working folder with pelloway.ini, the name list and states.txt")
      ->check(CLI::ExistingDirectory);
  app.add_flag("--json", common.json, "print the result as one JSON document");
  app.add_option("--attempts", common.attempts, "start-up search attempts")
      ->check(CLI::Range(1, 5));
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose,
               "at the end, one line on standard error with what the exchanges met on the bus");

  const std::vector<std::unique_ptr<MlinkCommand>> commands = mlinkCommands();
  for (const auto& command : commands) command->add(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (const std::string word = unknownCommand(app, argc, argv); !word.empty()) {
      err << "mlink: unknown command \"" << word << "\" (mlink --help lists the commands)\n";
      return kExitUsage;
    }
    // Help and version requests also arrive as exceptions, and app.exit gives 0 for them; its
    // other codes all become the usage status.
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }
  MlinkCommand* command = nullptr;
  for (const auto& c : commands) {
    if (c->parsed()) command = c.get();
  }
  if (command == nullptr) return kExitUsage;
  if (const std::string problem = command->check(); !problem.empty()) {
    err << "mlink: " << problem << '\n';
    return kExitUsage;
  }

  std::string error;
  const bool usesLink = command->usesLink();
  // A given link wins over the link options. A command without bus work still gets a link object
  // for the session to hold, but startUp is not called on it below.
  std::unique_ptr<Link> link = given      ? std::make_unique<BorrowedLink>(*given)
                               : usesLink ? makeLink(common.link, clock, error)
                                          : std::make_unique<SerialPortLink>(std::string());
  if (!link) {
    err << "mlink: " << error << '\n';
    return kExitUsage;
  }
  CliSession session(std::move(link), common, out, err, clock);
  // Set before the start-up search so that its lines are printed too. With --json the log goes
  // into the document instead.
  if (command->logsToStandardError() && !common.json) session.log.printTo(err);
  const bool opened = usesLink && session.startUp();

  int status = kExitOk;
  // Without a start-up search opened stays false, so a command that returns false from usesLink()
  // must do the same in needsInterface() or it never runs.
  if (command->needsInterface() && !opened) {
    // The start-up search has logged why; nothing is sent into a missing link.
    status = session.fail("no interface found");
  } else if (command->needsInterface() && !session.usable()) {
    status = session.fail("the interface found is not compatible");
  } else {
    status = command->run(session, opened, out, err);
  }
  if (session.link->gone()) {
    // Whatever the command made of it, results after a lost link are not
    // to be trusted: the link's own line in the log says which and why.
    session.failure = "the connection to the bus was lost";
    status = kExitFailed;
  }
  // One line on standard error says why, unless a message already did.
  if (status == kExitFailed && !session.dialogs.spoke()) {
    err << "mlink: " << (session.failure.empty() ? "the command did not succeed" : session.failure)
        << '\n';
  }
  if (!command->writesNameList()) session.core.closeInterface();

  // How busy or slow the bus was: answers, time-outs, frames that were not
  // the answer, queries asked again.
  const BusCounters& counters = session.core.bus().counters();
  if (verbose && usesLink) err << busCountersText(counters) << '\n';

  if (common.json) {
    // A command whose result is a list (ports) prints just the list.
    if (!session.result.is_array()) {
      // Named members need an object or a still empty result; nlohmann::json throws on a string
      // key into an array.
      session.result["log"] = session.log.lines;
      session.result["ok"] = status == kExitOk;
      if (usesLink) session.result["bus"] = busCountersJson(counters);
    }
    // The replace handler writes a substitute character for bytes that are not valid UTF-8, where
    // the default would throw and lose the whole document.
    out << session.result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return status;
}

}  // namespace

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  SteadyClock clock;
  return runWith(argc, argv, out, err, nullptr, clock);
}

// The link is borrowed, so it must outlive the call.
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link& link) {
  SteadyClock clock;
  return runWith(argc, argv, out, err, &link, clock);
}

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
             Clock& clock) {
  return runWith(argc, argv, out, err, nullptr, clock);
}

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link& link,
             Clock& clock) {
  return runWith(argc, argv, out, err, &link, clock);
}

}  // namespace mlink
