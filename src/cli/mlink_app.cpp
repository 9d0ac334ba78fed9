#include "cli/mlink_app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "cli/link_options.h"

namespace mlink {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::int64_t kRetryIntervalMs = 2000;

struct Common {
  LinkOptions link;
  std::string workdir;
  bool json = false;
  int attempts = 1;
};

// Prints log lines as they come, or gathers them for one JSON document.
class CliLog final : public Log {
 public:
  CliLog(std::ostream& out, bool json) : out_(out), json_(json) {}
  void append(std::string line) override {
    if (!json_) out_ << line << '\n' << std::flush;
    lines.push_back(std::move(line));
  }
  std::vector<std::string> lines;

 private:
  std::ostream& out_;
  bool json_;
};

bool usable(InterfaceKind kind) { return kind != InterfaceKind::NoInterface; }

}  // namespace

int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Morvaline Link command line: one service operation per call", "mlink"};
  app.require_subcommand(1);
  app.fallthrough();
  Common common;
  addLinkOptions(app, common.link);
  app.add_option("--workdir", common.workdir, "working folder with the settings and lists");
  app.add_flag("--json", common.json, "print the result as one JSON document");
  app.add_option("--attempts", common.attempts, "start-up search attempts")
      ->check(CLI::Range(1, 5));

  auto* detect = app.add_subcommand("detect", "one detection of the interface");

  auto* transact = app.add_subcommand("transact", "one bus transaction: T X P C V");
  std::string tType, tIndex, tParam, tChannel, tValue;
  const auto oneChar = CLI::Validator(
      [](std::string& s) { return s.size() == 1 ? std::string() : "must be one character"; },
      "CHAR");
  transact->add_option("type", tType, "type letter (Z, R, A, S)")->required()->check(oneChar);
  transact->add_option("index", tIndex, "index letter (0..8)")->required()->check(oneChar);
  transact->add_option("parameter", tParam, "parameter letter")->required()->check(oneChar);
  transact->add_option("channel", tChannel, "channel character")->required()->check(oneChar);
  transact->add_option("value", tValue, "0..100, or ?? to query")->required()->check(
      CLI::Validator(
          [](std::string& s) {
            if (s == "??") return std::string();
            if (s.empty() || s.size() > 3 ||
                !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                std::stoi(s) > 100) {
              return std::string("must be 0..100 or ??");
            }
            return std::string();
          },
          "VALUE"));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }

  SteadyClock clock;
  std::string error;
  std::unique_ptr<Link> link = makeLink(common.link, clock, error);
  if (!link) {
    err << "mlink: " << error << '\n';
    return kExitUsage;
  }
  CliLog log(out, common.json);
  InterfaceAdapter adapter(*link, log);
  Bus bus(adapter, log);

  bool opened = false;
  for (int attempt = 1; attempt <= common.attempts && !opened; ++attempt) {
    if (attempt > 1) clock.sleepMs(kRetryIntervalMs);
    opened = adapter.DetectInterface();
  }

  int status = kExitOk;
  nlohmann::json result;
  if (detect->parsed()) {
    status = opened && usable(adapter.kind()) ? kExitOk : kExitFailed;
    result["kind"] = static_cast<int>(adapter.kind());
  } else if (transact->parsed()) {
    if (!opened) {
      status = kExitFailed;
    } else {
      const std::uint8_t value =
          tValue == "??" ? kQueryValue : static_cast<std::uint8_t>(std::stoi(tValue));
      const TransactResult r = bus.BusTransact(tType[0], tIndex[0], tParam[0], tChannel[0], value);
      status = r == TransactResult::Ack ? kExitOk : kExitFailed;
      result["result"] = std::string(transactResultName(r));
      if (r == TransactResult::Ack || r == TransactResult::Refused ||
          r == TransactResult::BadAnswer) {
        result["response"] = frameText(bus.ResponseBuffer);
      }
      if (!common.json) out << transactResultName(r) << '\n';
    }
  }
  adapter.CloseInterface();

  if (common.json) {
    result["log"] = log.lines;
    result["ok"] = status == kExitOk;
    out << result.dump(2) << '\n';
  }
  return status;
}

}  // namespace mlink
