// read, set, watch, save-config, restore-config.
#include "cli/mlink_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <variant>

#include "cli/panel_values.h"
#include "cli/setting_change.h"
#include "devices/text_codec.h"
#include "session/timer_loop.h"
#include "system/file_io.h"

namespace mlink {
namespace {

// A set that a report keeps from going out is tried again on the next ticks,
// as the window would; a bus that reports without pause gives up after these.
constexpr int kSetTicks = 10;

// The address the option's check has let through.
DeviceAddress addressOf(const std::string& text) {
  return deviceAddressOf(text).value_or(DeviceAddress{});
}

// A setting as "mlink set" takes it: "level", "label N", "amp-level CH".
std::string settingUsage(const Setting& s) {
  std::string usage(s.cliName);
  if (s.numbered()) usage += s.hasChannels() ? " CH" : " N";
  return usage;
}

// The settings table as the help of "mlink set" lists it, one line a
// setting with the values it takes; the man page and the completion read it.
std::string settingsHelp() {
  const auto values = [](const Setting& s) {
    if (s.isSwitch()) return std::string("on|off");
    const std::string range = std::to_string(s.min) + ".." + std::to_string(s.max);
    return s.valueNames.empty() ? range : "a name or " + range;
  };
  std::size_t usageWidth = 0;
  std::size_t valuesWidth = 0;
  for (const Setting& s : settingsTable()) {
    usageWidth = std::max(usageWidth, settingUsage(s).size());
    valuesWidth = std::max(valuesWidth, values(s).size());
  }
  std::string help = "Settings:\n";
  for (const Setting& s : settingsTable()) {
    const std::string usage = settingUsage(s);
    const std::string v = values(s);
    help += "  " + usage + std::string(usageWidth + 2 - usage.size(), ' ') + v +
            std::string(valuesWidth + 2 - v.size(), ' ') + std::string(s.meaning) + "\n";
  }
  return help;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

// A placeholder a page shows until the device answers; never a value.
bool isPlaceholder(const PanelValue& v) {
  return v.source == ValueSource::Measurement && v.value == "- °C";
}

// Whether the page holds no value of the device for `v` now: not read since
// the selection, or greyed while the link is lost.
bool unknownNow(const PanelValue& v, const MainWindowModel& m) {
  if (isPlaceholder(v)) return true;
  switch (v.source) {
    case ValueSource::Setting:
    case ValueSource::Derived:
      return v.setting && m.notRead.setting(v.setting->id, v.setting->item);
    case ValueSource::Status:
      return m.notRead.sourceStatus;
    case ValueSource::Measurement:
      return v.reading && m.notRead.reading(v.reading->id, v.reading->channel);
    case ValueSource::Stored:
    case ValueSource::ChannelCount:
      break;
  }
  return false;
}

// Prints the values the device gave in the state read `read`; with --json the
// others are null and the settings among them are listed under "unread".
// Returns the keys of the unread settings.
std::vector<std::string> printRead(CliSession& session, const PanelValues& values,
                                   const StateReadResult& read, std::ostream& out) {
  std::vector<std::string> unread;
  for (const PanelValue& v : values) {
    const ReadState state = readStateOf(v, read);
    if (state == ReadState::Absent) continue;
    if (state == ReadState::Unread && askedInStateRead(v)) unread.push_back(v.key);
    if (session.json) {
      session.result["values"][v.key] =
          state == ReadState::Read ? nlohmann::json(v.value) : nlohmann::json(nullptr);
    } else if (state == ReadState::Read) {
      out << v.key << '=' << printableText(v.value) << '\n';
    }
  }
  if (session.json) session.result["unread"] = unread;
  return unread;
}

// Whether the device answered the state read that `selectDevice` just ran.
// A device whose state read asks nothing (a power sequencer) is asked its
// status, as discovery does: a read of nothing would pass for one of
// a device that is there.
bool answeredStateRead(BusSession& core, DeviceAddress device) {
  const StateReadResult& read = core.lastStateRead();
  if (read.settings.empty() && !read.status) return core.probeDevice(device);
  return read.anyAcknowledged();
}

int runRead(CliSession& session, DeviceAddress device, std::ostream& out) {
  BusSession& core = session.core;
  core.selectDevice(device, true);
  const bool answered = answeredStateRead(core, device);
  const StateReadResult& read = core.lastStateRead();
  const std::vector<std::string> unread =
      printRead(session, panelValues(core.model(), core.poll(), device), read, out);
  if (!answered) return session.fail(device.key() + " did not answer");
  if (read.complete()) return kExitOk;
  return session.fail(device.key() + " did not give " + joined(unread));
}

int runSet(CliSession& session, DeviceAddress device, const SettingChange& change) {
  BusSession& core = session.core;
  // The one exchange of the change, without the queries of a state read.
  core.selectDevice(device, false);
  const ChangeSent result = sendSettingChange(core, change, kSetTicks);
  const std::optional<Exchange>& command = result.exchange;
  const bool acknowledged = result.sent && command && command->acknowledged();
  session.result["sent"] = result.sent;
  session.result["acknowledged"] = acknowledged;
  if (acknowledged) return kExitOk;
  if (!result.sent) {
    return session.fail("the change was not sent: the bus kept " + device.key() + " busy");
  }
  const TransactResult answer = command ? command->result : TransactResult::NoAnswer;
  const std::string unclear = device.key() + " did not acknowledge the change (" +
                              std::string(transactResultName(answer)) + ")";
  if (answer != TransactResult::BadAnswer) return session.fail(unclear);
  // On a busy bus the acknowledgement may be lost among other frames while
  // the device took the value: what it holds now decides.
  const std::optional<int> back = core.readSettingBack(change.setting->id, change.item);
  session.result["readBack"] = back ? nlohmann::json(*back) : nlohmann::json(nullptr);
  if (back == change.value) {
    session.result["confirmed"] = true;
    return kExitOk;
  }
  session.result["confirmed"] = false;
  if (!back) return session.fail(unclear + ", and reading it back gave no value");
  return session.fail(unclear + ", and it reads back " + std::to_string(*back));
}

int runWatch(CliSession& session, DeviceAddress device, int seconds, std::ostream& out) {
  BusSession& core = session.core;
  core.selectDevice(device, true);
  // Watching a device that is not there would pass for a quiet one.
  if (!answeredStateRead(core, device)) return session.fail(device.key() + " did not answer");
  PanelValues shown = panelValues(core.model(), core.poll(), device);
  printRead(session, shown, core.lastStateRead(), out);
  session.result["changes"] = nlohmann::json::array();
  const std::int64_t start = session.clock.nowMs();
  const std::int64_t until = start + std::int64_t{seconds} * 1000;
  runTimerLoop(core, session.timers, until, [&] {
    PanelValues now = panelValues(core.model(), core.poll(), device);
    // Only the device changes a page here (reports and polled answers); a
    // placeholder, or a page greyed while the link is away, is not
    // something it said: the last value it gave stands until it gives one.
    for (PanelValue& v : now) {
      if (!unknownNow(v, core.model())) continue;
      const auto last = std::find_if(shown.begin(), shown.end(),
                                     [&](const PanelValue& s) { return s.key == v.key; });
      if (last != shown.end()) v = *last;
    }
    for (const PanelValue& v : changedValues(shown, now)) {
      if (unknownNow(v, core.model())) continue;
      if (session.json) {
        session.result["changes"].push_back(
            {{"ms", session.clock.nowMs() - start}, {"key", v.key}, {"value", v.value}});
      } else {
        out << v.key << '=' << printableText(v.value) << '\n';
      }
    }
    shown = std::move(now);
    return false;
  });
  // An unplug on the way is no failure when the link came back: the log said
  // when it went and when it returned. A link still away at the end is
  // (mlink fails the run then).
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
  std::string settings;
  for (const Setting& s : settingsTable())
    settings += (settings.empty() ? "" : ", ") + settingUsage(s);
  set_->add_option("setting", setArgs_, settings + "; then the value")->required()->expected(2, 3);
  set_->footer(settingsHelp());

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
    const auto change = parseSettingChange(addressOf(address_).type, setArgs_);
    if (const std::string* error = std::get_if<std::string>(&change)) return "set: " + *error;
  }
  if (saveConfig_->parsed() && addressOf(address_).type != DeviceType::SourceController) {
    return "save-config: " + address_ + " is not a source controller";
  }
  return {};
}

int ControlCommands::run(CliSession& session, bool, std::ostream& out, std::ostream&) {
  const DeviceAddress device = addressOf(address_);
  BusSession& core = session.core;
  if (read_->parsed()) return runRead(session, device, out);
  if (set_->parsed()) {
    const auto change = parseSettingChange(device.type, setArgs_);
    return runSet(session, device, std::get<SettingChange>(change));
  }
  if (watch_->parsed()) return runWatch(session, device, seconds_, out);
  if (saveConfig_->parsed()) {
    // A place the file cannot go is found before the device is read.
    if (const std::optional<std::string> problem = writeProblem(file_)) {
      return session.fail("cannot write " + printableText(validUtf8(file_)) + ": " + *problem);
    }
    core.selectDevice(device, true);
    // Saving what the device did not give would store the controls' old
    // values as if they were its settings: all sixteen or nothing.
    const StateReadResult& read = core.lastStateRead();
    if (!read.anyAcknowledged()) return session.fail(address_ + " did not answer; nothing saved");
    if (const std::vector<std::string> keys = unreadConfigurationKeys(read); !keys.empty()) {
      return session.fail(address_ + " did not give " + joined(keys) + "; nothing saved");
    }
    if (core.saveConfigurationTo(file_)) return kExitOk;
    return session.fail("cannot write " + file_);
  }
  if (restoreConfig_->parsed()) {
    // As in the window, the zone is selected (and read) first: the read gives
    // the source selector the entries that "Source" 5..7 name.
    // Nothing is read from the file, and nothing sent, for another device.
    core.selectDevice(device, false);
    if (const std::optional<std::string> refusal = core.restoreRefusal()) {
      return session.fail(*refusal);
    }
    core.selectDevice(device, true);
    if (core.restoreConfigurationFrom(file_)) {
      const std::vector<std::string>& keys = core.lastRestore().notAcknowledged;
      if (keys.empty()) return kExitOk;
      return session.fail(address_ + " did not acknowledge " + joined(keys));
    }
    if (core.configurationList().lookup("Type") != "Z" &&
        !core.configurationList().lines().empty()) {
      return session.fail(file_ + ": not a source controller's configuration (Type is not Z)");
    }
    return session.fail("nothing restored from " + file_);
  }
  return kExitUsage;
}

std::unique_ptr<MlinkCommand> makeControlCommands() {
  return std::make_unique<ControlCommands>();
}

}  // namespace mlink
