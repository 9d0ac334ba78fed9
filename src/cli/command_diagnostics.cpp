// sniff and raw: the diagnostic tools of the "Update" page.
#include <CLI/CLI.hpp>

#include "cli/mlink_command.h"
#include "session/timer_loop.h"

namespace mlink {
namespace {

constexpr int kMaxSniffSeconds = 24 * 60 * 60;

const CLI::Validator kRawFrame(
    [](std::string& s) {
      return rawFrameLength(s) ? std::string()
                               : std::string("needs a \">\" within its first 40 characters");
    },
    "FRAME");

class SniffCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    command_ = app.add_subcommand("sniff", "log every frame seen on the bus");
    command_->add_option("--seconds", seconds_, "how long to listen")
        ->required()
        ->check(CLI::Range(1, kMaxSniffSeconds));
  }
  bool parsed() const override { return command_->parsed(); }
  int run(CliSession& session, bool, std::ostream&, std::ostream&) override {
    BusSession& core = session.core;
    core.toggleSniffer();
    const std::int64_t until = session.clock.nowMs() + std::int64_t{seconds_} * 1000;
    // A lost link is watched until it comes back, and the sniffer goes on.
    runTimerLoop(core, session.timers, until);
    return kExitOk;
  }

 private:
  CLI::App* command_ = nullptr;
  int seconds_ = 0;
};

class RawCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    command_ = app.add_subcommand("raw", "send a typed frame and log the answer");
    command_->add_option("frame", frame_, "the frame, e.g. \"<Z0.R0,s1-??>\"")
        ->required()
        ->check(kRawFrame);
  }
  bool parsed() const override { return command_->parsed(); }
  int run(CliSession& session, bool, std::ostream&, std::ostream&) override {
    BusSession& core = session.core;
    core.setRawCommand(frame_);
    const RawCommandResult r = core.sendRawCommand();
    session.result["answered"] = r == RawCommandResult::Answered;
    if (r == RawCommandResult::Answered) {
      session.result["response"] = frameText(core.bus().ResponseBuffer());
    }
    if (r == RawCommandResult::Answered) return kExitOk;
    return session.fail("no answer came");
  }

 private:
  CLI::App* command_ = nullptr;
  std::string frame_;
};

}  // namespace

std::unique_ptr<MlinkCommand> makeSniffCommand() {
  return std::make_unique<SniffCommand>();
}
std::unique_ptr<MlinkCommand> makeRawCommand() {
  return std::make_unique<RawCommand>();
}

}  // namespace mlink
