#include "monitor/installation_monitor.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "control/status_display.h"
#include "link/hex_text.h"

namespace mlink {
namespace {

// A device that refuses the query has answered it: it is on the bus.
bool present(const Exchange& e) {
  return e.acknowledged() || e.result == TransactResult::Refused;
}

std::string degrees(int value) {
  return std::to_string(value) + " °C";
}

}  // namespace

std::optional<int> DeviceHealth::reading(ReadingId id, std::size_t channel) const {
  const auto it = readings.find({id, channel});
  if (it == readings.end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<int, int>> DeviceHealth::hottest() const {
  std::optional<std::pair<int, int>> best;
  for (int c = 0; c < channels && c < 4; ++c) {
    const auto t = reading(ReadingId::Temperature, static_cast<std::size_t>(c));
    if (t && (!best || *t > best->second)) best = std::make_pair(c + 1, *t);
  }
  return best;
}

bool DeviceHealth::alarm() const {
  for (std::size_t c = 0; c < hot.size(); ++c) {
    if (hot[c] && reading(ReadingId::Temperature, c)) return true;
  }
  return false;
}

std::string stateColourName(const std::string& code) {
  if (code.empty()) return {};
  switch (code[0]) {
    case '0':
      return "green";
    case '1':
      return "cyan";
    case '2':
      return "yellow";
    case '3':
      return "red";
    default:
      return {};
  }
}

InstallationMonitor::InstallationMonitor(Bus& bus, const DeviceTable& table,
                                         const KeyValueList& stateTexts, Clock& clock, Log& log,
                                         MonitorOptions options)
    : bus_(bus),
      table_(table),
      stateTexts_(stateTexts),
      clock_(clock),
      log_(log),
      options_(options) {}

void InstallationMonitor::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  round_.clear();
  next_ = 0;
  roundStartedMs_.reset();
  ++revision_;
  if (enabled) {
    forgetReadings();
    announce(EventKind::MonitorStarted, {},
             "monitor started: " + std::to_string(table_.count) + " devices, a round every " +
                 std::to_string(options_.roundIntervalMs / 1000) + " s");
  } else {
    announce(EventKind::MonitorStopped, {}, "monitor stopped");
  }
}

void InstallationMonitor::linkChanged(bool up) {
  ownerSaysUp_ = up;
  followLink();
}

void InstallationMonitor::followLink() {
  // The link finds its loss on an operation, the session on its next tick;
  // the session's comeback follows the link's reopening. Either alone would
  // say "link back" between the two.
  const bool up = ownerSaysUp_ && !bus_.adapter().link().gone();
  if (up == linkUp_) return;
  linkUp_ = up;
  ++revision_;
  // A round broken by the loss starts afresh: what it read before is old.
  round_.clear();
  next_ = 0;
  roundStartedMs_.reset();
  if (!up) forgetReadings();
  if (enabled_)
    announce(up ? EventKind::LinkBack : EventKind::LinkLost, {}, up ? "link back" : "link lost");
}

void InstallationMonitor::forgetReadings() {
  for (auto& [key, h] : health_) {
    h.checked = false;
    h.readings.clear();
  }
}

void InstallationMonitor::setThreshold(const std::string& device, int celsius) {
  // Kept apart from health_, so a threshold can be set before the device is first visited;
  // healthOf() picks it up then.
  thresholds_[device] = celsius;
  if (auto it = health_.find(device); it != health_.end()) it->second.threshold = celsius;
  ++revision_;
}

int InstallationMonitor::threshold(const std::string& device) const {
  const auto it = thresholds_.find(device);
  return it == thresholds_.end() ? defaultThreshold_ : it->second;
}

DeviceHealth& InstallationMonitor::healthOf(DeviceAddress address) {
  auto [it, added] = health_.try_emplace(address.key());
  if (added) {
    it->second.address = address;
    it->second.threshold = threshold(address.key());
  }
  return it->second;
}

const DeviceHealth* InstallationMonitor::device(const std::string& key) const {
  const auto it = health_.find(key);
  return it == health_.end() ? nullptr : &it->second;
}

std::vector<DeviceHealth> InstallationMonitor::devices() const {
  std::vector<DeviceHealth> out;
  for (std::size_t i = 0; i < table_.count && i < table_.slots.size(); ++i) {
    const DeviceAddress a = table_.slots[i];
    if (const DeviceHealth* h = device(a.key())) {
      out.push_back(*h);
    } else {
      DeviceHealth unknown;
      unknown.address = a;
      unknown.threshold = threshold(a.key());
      out.push_back(unknown);
    }
  }
  return out;
}

bool InstallationMonitor::alarmActive() const {
  return std::any_of(health_.begin(), health_.end(),
                     [](const auto& entry) { return entry.second.alarm(); });
}

void InstallationMonitor::startRound() {
  round_.clear();
  next_ = 0;
  for (std::size_t i = 0; i < table_.count && i < table_.slots.size(); ++i) {
    const DeviceAddress a = table_.slots[i];
    round_.push_back({a, ReadingId::Status, 0});
    // Channel by channel, each of its readings in the table's order.
    const auto channels = static_cast<std::size_t>(std::max(healthOf(a).channels, 0));
    for (std::size_t c = 0; c < channels; ++c) {
      for (const Reading& r : readingsTable()) {
        if (r.polled && r.of(a.type) && c < r.channels.size()) round_.push_back({a, r.id, c});
      }
    }
  }
}

bool InstallationMonitor::idleTick() {
  // A tick runs once more when the link is found gone, and the first one
  // after it is back.
  followLink();
  if (!enabled_ || !linkUp_) return false;
  const std::int64_t now = clock_.nowMs();
  if (next_ >= round_.size()) {
    if (!round_.empty()) {
      ++roundsDone_;
      round_.clear();
      next_ = 0;
    }
    if (roundStartedMs_ && now - *roundStartedMs_ < options_.roundIntervalMs) return false;
    roundStartedMs_ = now;
    startRound();
  }
  // A device that does not answer its probe is not asked for its channels,
  // nor channels it has turned out not to have.
  while (next_ < round_.size()) {
    const Visit& v = round_[next_];
    if (v.reading == ReadingId::Status) break;
    const DeviceHealth& h = healthOf(v.device);
    if (h.answering && v.channel < static_cast<std::size_t>(h.channels)) break;
    ++next_;
  }
  if (next_ >= round_.size()) return false;
  const Visit visit = round_[next_++];
  const bool logged = bus_.trafficLogged();
  bus_.setTrafficLogged(false);
  // The bus monitor shows these exchanges as the monitor's: the log has no
  // line of them to tell the technician where they came from.
  FrameTap* tap = bus_.adapter().frameTap();
  if (tap) tap->askedBy(FrameAsker::Monitor);
  const Reading& r = reading(visit.reading);
  const Exchange e =
      bus_.BusTransact(visit.device, r.parameter, r.channelChar(visit.channel), kQueryValue);
  if (tap) tap->askedBy(FrameAsker::Program);
  bus_.setTrafficLogged(logged);
  ++exchanges_;
  handle(visit, e);
  if (next_ >= round_.size()) {
    ++roundsDone_;
    round_.clear();
    next_ = 0;
  }
  return true;
}

void InstallationMonitor::handle(const Visit& visit, const Exchange& e) {
  DeviceHealth& h = healthOf(visit.device);
  ++revision_;
  // The link failed under the exchange: the device said nothing either way.
  if (e.result == TransactResult::LinkError) return;
  if (visit.reading == ReadingId::Status) {
    presence(h, e);
    return;
  }
  const std::size_t c = visit.channel;
  if (e.result == TransactResult::Refused && c >= static_cast<std::size_t>(kTwoChannels)) {
    // An amplifier with two channels refuses channels 3 and 4.
    h.channels = kTwoChannels;
    std::erase_if(h.readings, [c](const auto& entry) { return entry.first.channel == c; });
    return;
  }
  const std::optional<int> value =
      e.acknowledged() ? readingValue(reading(visit.reading), e.answer.tens(), e.answer.ones())
                       : std::nullopt;
  if (!value) {
    h.readings.erase({visit.reading, c});
    return;
  }
  const Sample s{wallNow(), visit.device.key(), visit.reading, static_cast<int>(c) + 1,
                 static_cast<double>(*value)};
  h.readings[{visit.reading, c}] = *value;
  if (visit.reading == ReadingId::Temperature) temperature(h, c, *value);
  if (sampleSink_) sampleSink_(s);
}

void InstallationMonitor::presence(DeviceHealth& h, const Exchange& e) {
  const std::string key = h.address.key();
  h.checked = true;
  if (!present(e)) {
    if (++h.misses == 1) h.silentSinceMs = wallNow();
    if (h.misses == kMissesBeforeSilent && (h.answering || !h.everAnswered)) {
      h.answering = false;
      announce(EventKind::StoppedAnswering, key, key + " stopped answering");
    }
    return;
  }
  h.misses = 0;
  h.silentSinceMs.reset();
  h.lastAnswerMs = wallNow();
  if (!h.everAnswered) {
    h.everAnswered = true;
    h.answering = true;
    announce(EventKind::Appeared, key, key + " answers");
  } else if (!h.answering) {
    h.answering = true;
    announce(EventKind::AnswersAgain, key, key + " answers again");
  }
  if (!e.acknowledged()) return;
  // Text from the bus is bytes until it is shown: a code that is not two
  // printable ASCII characters (a bit error, a hostile device) is kept as
  // \xNN per byte, so no history, metrics or JSON reader meets raw bytes.
  std::string code;
  appendLogBytes(code, std::array{static_cast<std::uint8_t>(e.answer.tens()),
                                  static_cast<std::uint8_t>(e.answer.ones())});
  if (code == h.stateCode) return;
  const bool first = h.stateCode.empty();
  h.stateCode = code;
  // The status texts and their colours name a zone's states; another
  // device's code is shown as it came.
  const bool zone = h.address.type == DeviceType::SourceController;
  h.stateText = zone ? stateTexts_.lookup(code) : std::string();
  // A code whose first character names no colour keeps the last one, as the
  // status box of the panel does.
  if (const std::optional<Rgb> colour = statusColour(code[0]); colour && zone) {
    h.stateColour = colour;
  }
  if (first) return;
  std::string text = key + " state " + code;
  if (!h.stateText.empty()) text += ": " + h.stateText;
  if (const std::string colour = zone ? stateColourName(code) : std::string(); !colour.empty())
    text += " (" + colour + ")";
  announce(EventKind::StateChanged, key, std::move(text));
}

void InstallationMonitor::temperature(DeviceHealth& h, std::size_t channel, int value) {
  const std::string key = h.address.key();
  bool& hot = h.hot[channel];
  const std::string where = key + " channel " + std::to_string(channel + 1) + ": ";
  if (!hot && value > h.threshold) {
    hot = true;
    announce(EventKind::ThresholdCrossed, key,
             where + degrees(value) + ", above its threshold of " + degrees(h.threshold));
  } else if (hot && value <= h.threshold - kThresholdHysteresis) {
    hot = false;
    announce(EventKind::ThresholdCleared, key,
             where + degrees(value) + ", back below its threshold of " + degrees(h.threshold));
  }
}

void InstallationMonitor::announce(EventKind kind, const std::string& device, std::string text) {
  ++revision_;
  MonitorEvent event{wallNow(), device, kind, std::move(text)};
  // The log comes before the sink, and either may be off; revision_ has risen regardless, so a
  // reader can tell that something changed.
  if (options_.logEvents) log_.append("Monitor: " + event.text);
  if (eventSink_) eventSink_(event);
}

}  // namespace mlink
