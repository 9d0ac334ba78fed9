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
#include "mlink_version.h"

namespace mlink {

const CLI::Validator& deviceAddressCheck() {
  static const CLI::Validator check(
      [](std::string& s) {
        const bool ok = s.size() == 2 && (s[0] == 'Z' || s[0] == 'A' || s[0] == 'S') &&
                        s[1] >= '0' && s[1] <= '8';
        return ok ? std::string() : std::string("must be a device address such as Z3, A0 or S8");
      },
      "ADDR");
  return check;
}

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
  return commands;
}

namespace {

// A link the caller keeps: every operation goes to it, closing included.
class BorrowedLink final : public ForwardingLink {
 public:
  explicit BorrowedLink(Link& link) : link_(link) {}

 protected:
  Link& target() override { return link_; }
  const Link& target() const override { return link_; }

 private:
  Link& link_;
};

int runWith(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link* given) {
  CLI::App app{"Morvaline Link command line: one service operation per call", "mlink"};
  app.set_version_flag("--version", std::string("mlink ") + kVersion);
  app.require_subcommand(1);
  app.fallthrough();
  CommonOptions common;
  addLinkOptions(app, common.link);
  app.add_option("--workdir", common.workdir,
                 "working folder with pelloway.ini, the name list and states.txt");
  app.add_flag("--json", common.json, "print the result as one JSON document");
  app.add_option("--attempts", common.attempts, "start-up search attempts")
      ->check(CLI::Range(1, 5));

  const std::vector<std::unique_ptr<MlinkCommand>> commands = mlinkCommands();
  for (const auto& command : commands) command->add(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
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

  // The link's clock only paces the in-process simulator; every timer of the
  // session runs on the session's own clock.
  SteadyClock linkClock;
  std::string error;
  std::unique_ptr<Link> link =
      given ? std::make_unique<BorrowedLink>(*given) : makeLink(common.link, linkClock, error);
  if (!link) {
    err << "mlink: " << error << '\n';
    return kExitUsage;
  }
  CliSession session(std::move(link), common, out, err);
  const bool opened = session.startUp();

  const int status = command->run(session, opened, out, err);
  if (!command->writesNameList()) session.app.closeInterface();

  if (common.json) {
    session.result["log"] = session.log.lines;
    session.result["ok"] = status == kExitOk;
    out << session.result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return status;
}

}  // namespace

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return runWith(argc, argv, out, err, nullptr);
}

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link& link) {
  return runWith(argc, argv, out, err, &link);
}

}  // namespace mlink
