// detect and transact: one detection, one exchange.
#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/mlink_command.h"

namespace mlink {
namespace {

// The empty text is refused by its own test, since all_of() is true for an empty range and
// std::stoi would throw on it.
bool isDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// CLI11 takes an empty string from a validator as acceptance and any other text as the error, so
// these lambdas return the complaint. run() relies on this check when it takes element 0 of each
// argument.
const CLI::Validator kOneChar(
    [](std::string& s) { return s.size() == 1 ? std::string() : "must be one character"; }, "CHAR");

const CLI::Validator kBusValue(
    [](std::string& s) {
      if (s == "??") return std::string();
      // The length is tested before std::stoi runs, so a long row of digits cannot overflow it:
      // 100 and 007 pass, 101 is out of range, and 0100 is refused for its four characters.
      if (!isDigits(s) || s.size() > 3 || std::stoi(s) > 100)
        return std::string("must be 0..100 or ??");
      return std::string();
    },
    "VALUE");

class DetectCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    command_ = app.add_subcommand("detect", "one detection of the interface");
  }
  bool parsed() const override { return command_->parsed(); }
  bool needsInterface() const override { return false; }
  int run(CliSession& session, bool opened, std::ostream&, std::ostream&) override {
    // The kind goes into the result before the tests below, so a failed detection reports it too;
    // run() is written for a closed adapter because needsInterface() is false.
    session.result["kind"] = static_cast<int>(session.core.adapter().kind());
    if (!opened) return session.fail("no interface found");
    if (!session.usable()) return session.fail("the interface found is not compatible");
    return kExitOk;
  }

 private:
  CLI::App* command_ = nullptr;
};

class TransactCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    command_ = app.add_subcommand("transact", "one bus transaction: T X P C V");
    command_->add_option("type", type_, "type letter (Z, R, A, S)")->required()->check(kOneChar);
    command_->add_option("index", index_, "index letter (0..8)")->required()->check(kOneChar);
    command_->add_option("parameter", parameter_, "parameter letter")->required()->check(kOneChar);
    command_->add_option("channel", channel_, "channel character")->required()->check(kOneChar);
    command_->add_option("value", value_, "0..100, or ?? to query")->required()->check(kBusValue);
  }
  bool parsed() const override { return command_->parsed(); }
  int run(CliSession& session, bool, std::ostream& out, std::ostream&) override {
    const std::uint8_t value =
        value_ == "??" ? kQueryValue : static_cast<std::uint8_t>(std::stoi(value_));
    Bus& bus = session.core.bus();
    const TransactResult r =
        bus.BusTransact(type_[0], index_[0], parameter_[0], channel_[0], value).result;
    session.result["result"] = std::string(transactResultName(r));
    // The response buffer is reported just for these three outcomes; with another one the result
    // has no "response" key.
    if (r == TransactResult::Ack || r == TransactResult::Refused ||
        r == TransactResult::BadAnswer) {
      session.result["response"] = frameText(bus.ResponseBuffer());
    }
    if (!session.json) out << transactResultName(r) << '\n';
    if (r == TransactResult::Ack) return kExitOk;
    return session.fail("the exchange ended " + std::string(transactResultName(r)));
  }

 private:
  CLI::App* command_ = nullptr;
  std::string type_, index_, parameter_, channel_, value_;
};

}  // namespace

std::unique_ptr<MlinkCommand> makeDetectCommand() {
  return std::make_unique<DetectCommand>();
}
std::unique_ptr<MlinkCommand> makeTransactCommand() {
  return std::make_unique<TransactCommand>();
}

}  // namespace mlink
