// read, set, watch, save-config, restore-config.
#include "cli/mlink_command.h"

#include <CLI/CLI.hpp>
#include <variant>

#include "app/timer_loop.h"
#include "cli/panel_values.h"
#include "cli/setting_change.h"
#include "devices/text_codec.h"

namespace mlink {
namespace {

// A set that a report keeps from going out is tried again on the next ticks,
// as the window would; a bus that reports without pause gives up after these.
constexpr int kSetTicks = 10;

DeviceAddress addressOf(const std::string& text) {
  return DeviceAddress{text[0], text[1]};
}

void printValues(CliSession& session, const PanelValues& values, std::ostream& out) {
  if (session.json) {
    for (const auto& [key, value] : values) session.result["values"][key] = value;
    return;
  }
  for (const auto& [key, value] : values) out << key << '=' << printableText(value) << '\n';
}

bool nothingPending(const App& app) {
  const ConfigDialogModel& d = app.model().config;
  return !app.poll().pending.any() && d.SourceLabelCode == kNothingPending &&
         d.ConfigCode == kNothingPending;
}

int runRead(CliSession& session, DeviceAddress device, std::ostream& out) {
  App& app = session.app;
  app.selectDevice(device, true);
  printValues(session, panelValues(app.model(), app.poll(), device), out);
  // A sequencer is never asked; any other device must have answered.
  return device.type == 'S' || app.lastStateRead().anyAcknowledged() ? kExitOk : kExitFailed;
}

int runSet(CliSession& session, DeviceAddress device, const SettingChange& change) {
  App& app = session.app;
  // The one exchange of the change, without the queries of a state read.
  app.selectDevice(device, false);
  makeSettingChange(app, change);
  std::optional<Exchange> command;
  for (int tick = 0; tick < kSetTicks && !nothingPending(app); ++tick) {
    app.ComTimerTimer();
    if (app.lastCommand()) command = app.lastCommand();
  }
  const bool sent = nothingPending(app);
  const bool acknowledged = sent && command && command->acknowledged();
  session.result["sent"] = sent;
  session.result["acknowledged"] = acknowledged;
  return acknowledged ? kExitOk : kExitFailed;
}

int runWatch(CliSession& session, DeviceAddress device, int seconds, std::ostream& out) {
  App& app = session.app;
  if (!session.timers.running(TimerId::Com)) return kExitFailed;
  app.selectDevice(device, true);
  PanelValues shown = panelValues(app.model(), app.poll(), device);
  printValues(session, shown, out);
  session.result["changes"] = nlohmann::json::array();
  const std::int64_t start = session.clock.nowMs();
  const std::int64_t until = start + std::int64_t{seconds} * 1000;
  runTimerLoop(app, session.timers, until, [&] {
    PanelValues now = panelValues(app.model(), app.poll(), device);
    for (const auto& [key, value] : changedValues(shown, now)) {
      if (session.json) {
        session.result["changes"].push_back(
            {{"ms", session.clock.nowMs() - start}, {"key", key}, {"value", value}});
      } else {
        out << key << '=' << printableText(value) << '\n';
      }
    }
    shown = std::move(now);
    return false;
  });
  return kExitOk;
}

// read, set, watch, save-config and restore-config: live control and the
// configuration file of one device.
class ControlCommands final : public MlinkCommand {
 public:
  void add(CLI::App& app) override;
  bool parsed() const override;
  std::string check() const override;
  int run(CliSession& session, bool opened, std::ostream& out, std::ostream& err) override;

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

}  // namespace

void ControlCommands::add(CLI::App& app) {
  read_ = app.add_subcommand("read", "state read of a device, then its panel values");
  read_->add_option("address", address_, "device address (Z3, A0, S8)")
      ->required()
      ->check(deviceAddressCheck());

  set_ = app.add_subcommand(
      "set", "send one change as the poll cycle does: SETTING [N|CH] VALUE in the device's values");
  set_->add_option("address", address_, "device address (Z3, A0)")
      ->required()
      ->check(deviceAddressCheck());
  set_->add_option("setting", setArgs_,
                   "source, level, mute, mic, pgm, label N, backlight, ir, paging, "
                   "remote-backlight, remote-ir, amp-level CH; then the value")
      ->required()
      ->expected(2, 3);

  watch_ = app.add_subcommand("watch", "run the poll cycle on a device and print what changes");
  watch_->add_option("address", address_, "device address (Z3, A0)")
      ->required()
      ->check(deviceAddressCheck());
  watch_->add_option("--seconds", seconds_, "how long to watch")
      ->required()
      ->check(CLI::Range(1, 24 * 60 * 60));

  saveConfig_ = app.add_subcommand("save-config", "state read of a source controller, then save");
  saveConfig_->add_option("address", address_, "device address (Z3)")
      ->required()
      ->check(deviceAddressCheck());
  saveConfig_->add_option("file", file_, "configuration file (.cfg)")->required();

  restoreConfig_ =
      app.add_subcommand("restore-config", "restore a configuration file into a device");
  restoreConfig_->add_option("address", address_, "device address (Z3)")
      ->required()
      ->check(deviceAddressCheck());
  restoreConfig_->add_option("file", file_, "configuration file (.cfg)")->required();
}

bool ControlCommands::parsed() const {
  return read_->parsed() || set_->parsed() || watch_->parsed() || saveConfig_->parsed() ||
         restoreConfig_->parsed();
}

std::string ControlCommands::check() const {
  if (set_->parsed()) {
    const auto change = parseSettingChange(address_[0], setArgs_);
    if (const std::string* error = std::get_if<std::string>(&change)) return "set: " + *error;
  }
  if (saveConfig_->parsed() && address_[0] != 'Z') {
    return "save-config: " + address_ + " is not a source controller";
  }
  return {};
}

int ControlCommands::run(CliSession& session, bool opened, std::ostream& out, std::ostream&) {
  if (!opened || !session.usable()) return kExitFailed;
  const DeviceAddress device = addressOf(address_);
  App& app = session.app;
  if (read_->parsed()) return runRead(session, device, out);
  if (set_->parsed()) {
    const auto change = parseSettingChange(device.type, setArgs_);
    return runSet(session, device, std::get<SettingChange>(change));
  }
  if (watch_->parsed()) return runWatch(session, device, seconds_, out);
  if (saveConfig_->parsed()) {
    app.selectDevice(device, true);
    // Saving what a silent device left in the controls would store defaults
    // as if they were its settings.
    if (!app.lastStateRead().anyAcknowledged()) {
      session.dialogs.showError(address_ + " did not answer; nothing saved");
      return kExitFailed;
    }
    return app.saveConfigurationTo(file_) ? kExitOk : kExitFailed;
  }
  if (restoreConfig_->parsed()) {
    // As in the window, the zone is selected (and read) first: the read gives
    // the source selector the entries that "Source" 5..7 name.
    app.selectDevice(device, device.type == 'Z');
    if (app.restoreConfigurationFrom(file_)) return kExitOk;
    if (app.ValueListEditor3().lookup("Type") != "Z" && !app.ValueListEditor3().lines().empty()) {
      session.dialogs.showError(file_ +
                                ": not a source controller's configuration (Type is not Z)");
    }
    return kExitFailed;
  }
  return kExitUsage;
}

std::unique_ptr<MlinkCommand> makeControlCommands() {
  return std::make_unique<ControlCommands>();
}

}  // namespace mlink
