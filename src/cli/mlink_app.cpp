#include "cli/mlink_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bus/bus_transaction.h"
#include "cli/cli_session.h"
#include "cli/command_update.h"
#include "cli/control_commands.h"
#include "cli/link_options.h"
#include "cli/mlink_commands.h"
#include "diagnostics/raw_command.h"
#include "mlink_version.h"

namespace mlink {
namespace {

constexpr int kMaxSniffSeconds = 24 * 60 * 60;

bool isDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const CLI::Validator kOneChar(
    [](std::string& s) { return s.size() == 1 ? std::string() : "must be one character"; }, "CHAR");

const CLI::Validator kBusValue(
    [](std::string& s) {
      if (s == "??") return std::string();
      if (!isDigits(s) || s.size() > 3 || std::stoi(s) > 100)
        return std::string("must be 0..100 or ??");
      return std::string();
    },
    "VALUE");

// A device of the name list: type letter and index digit, as discovery
// stores them.
const CLI::Validator kDeviceAddress(
    [](std::string& s) {
      const bool ok = s.size() == 2 && (s[0] == 'Z' || s[0] == 'A' || s[0] == 'S') && s[1] >= '0' &&
                      s[1] <= '8';
      return ok ? std::string() : std::string("must be a device address such as Z3, A0 or S8");
    },
    "ADDR");

const CLI::Validator kDeviceName(
    [](std::string& s) {
      if (s.empty()) return std::string("must not be empty");
      if (s.find_first_of("\r\n") != std::string::npos) return std::string("must be one line");
      return std::string();
    },
    "NAME");

const CLI::Validator kRawFrame(
    [](std::string& s) {
      return rawFrameLength(s) ? std::string()
                               : std::string("needs a \">\" within its first 40 characters");
    },
    "FRAME");

}  // namespace

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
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

  auto* detect = app.add_subcommand("detect", "one detection of the interface");

  auto* transact = app.add_subcommand("transact", "one bus transaction: T X P C V");
  std::string tType, tIndex, tParam, tChannel, tValue;
  transact->add_option("type", tType, "type letter (Z, R, A, S)")->required()->check(kOneChar);
  transact->add_option("index", tIndex, "index letter (0..8)")->required()->check(kOneChar);
  transact->add_option("parameter", tParam, "parameter letter")->required()->check(kOneChar);
  transact->add_option("channel", tChannel, "channel character")->required()->check(kOneChar);
  transact->add_option("value", tValue, "0..100, or ?? to query")->required()->check(kBusValue);

  auto* discover = app.add_subcommand("discover", "discover the devices on the bus");

  auto* sniff = app.add_subcommand("sniff", "log every frame seen on the bus");
  int sniffSeconds = 0;
  sniff->add_option("--seconds", sniffSeconds, "how long to listen")
      ->required()
      ->check(CLI::Range(1, kMaxSniffSeconds));

  auto* raw = app.add_subcommand("raw", "send a typed frame and log the answer");
  std::string rawFrame;
  raw->add_option("frame", rawFrame, "the frame, e.g. \"<Z0.R0,s1-??>\"")
      ->required()
      ->check(kRawFrame);

  auto* names = app.add_subcommand("names", "the device name list");
  names->require_subcommand(1);
  auto* namesList = names->add_subcommand("list", "print the name list");
  auto* namesSet = names->add_subcommand("set", "store the name of a device");
  std::string nameAddress, nameText;
  namesSet->add_option("address", nameAddress, "device address (Z3, A0, S8)")
      ->required()
      ->check(kDeviceAddress);
  namesSet->add_option("name", nameText, "the name")->required()->check(kDeviceName);

  ControlCommands control;
  control.add(app);

  UpdateCommand update;
  update.add(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }
  if (const std::string problem = control.check(); !problem.empty()) {
    err << "mlink: " << problem << '\n';
    return kExitUsage;
  }

  // The link's clock only paces the in-process simulator; every timer of the
  // session runs on the session's own clock.
  SteadyClock linkClock;
  std::string error;
  std::unique_ptr<Link> link = makeLink(common.link, linkClock, error);
  if (!link) {
    err << "mlink: " << error << '\n';
    return kExitUsage;
  }
  CliSession session(std::move(link), common, out, err);
  const bool opened = session.startUp();

  int status = kExitOk;
  if (detect->parsed()) {
    status = runDetect(session, opened);
  } else if (transact->parsed()) {
    const std::uint8_t value =
        tValue == "??" ? kQueryValue : static_cast<std::uint8_t>(std::stoi(tValue));
    status = runTransact(session, opened, tType[0], tIndex[0], tParam[0], tChannel[0], value, out);
  } else if (discover->parsed()) {
    status = runDiscover(session, out);
  } else if (sniff->parsed()) {
    status = runSniff(session, sniffSeconds);
  } else if (raw->parsed()) {
    status = runRaw(session, rawFrame);
  } else if (namesList->parsed()) {
    status = runNamesList(session, out);
  } else if (namesSet->parsed()) {
    status = runNamesSet(session, nameAddress, nameText);
  } else if (update.parsed()) {
    status = update.run(session, opened, err);
  } else if (control.parsed()) {
    status = control.run(session, opened, out);
  }
  // Only "names set" changes the name list; every other command leaves the
  // working folder as it found it.
  if (!namesSet->parsed()) session.app.closeInterface();

  if (common.json) {
    session.result["log"] = session.log.lines;
    session.result["ok"] = status == kExitOk;
    out << session.result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return status;
}

}  // namespace mlink
