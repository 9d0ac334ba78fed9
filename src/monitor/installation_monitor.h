#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/log.h"
#include "control/panel_models.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"
#include "link/clock.h"
#include "monitor/monitor_record.h"

namespace mlink {

inline constexpr int kDefaultTemperatureThreshold = 70;
// A channel above its threshold is cleared only this far below it, so a
// temperature that wobbles around the line gives one alarm, not one a minute.
inline constexpr int kThresholdHysteresis = 2;
// Presence probes a device may miss in a row before it counts as not
// answering: one lost frame on a noisy line is no outage.
inline constexpr int kMissesBeforeSilent = 2;

struct MonitorOptions {
  // A round (every device once) starts at most this often; the exchanges of a
  // round go out one per idle tick.
  std::int64_t roundIntervalMs = 10'000;
  // Each event as one log line ("Monitor: ..."), as the window shows them.
  bool logEvents = true;
};

// What the monitor knows of one device.
struct DeviceHealth {
  DeviceAddress address;
  // A presence probe has ended since the monitor was switched on or the
  // link came back: before, whether it answers now is not known.
  bool checked = false;
  bool everAnswered = false;
  bool answering = false;
  int misses = 0;
  std::optional<std::int64_t> silentSinceMs;  // since when it has not answered
  std::int64_t lastAnswerMs = 0;
  // The two characters of its status answer; a byte that is not printable
  // ASCII as \xNN ("\xFF\xFE").
  std::string stateCode;
  // A source controller's: from the status texts, empty when not listed.
  // The texts and colours are a zone's; an amplifier's or a sequencer's
  // code has none.
  std::string stateText;
  std::optional<Rgb> stateColour;
  // Amplifiers: channels learnt from its answers (a refused channel 3 makes 2).
  int channels = 4;
  // What each channel of the polled readings (temperatures, meters) answered
  // last; a channel not here is not known.
  std::map<ReadingRef, int> readings;
  std::array<bool, 4> hot{};
  int threshold = kDefaultTemperatureThreshold;

  std::optional<int> reading(ReadingId id, std::size_t channel) const;
  // The hottest channel read, as (channel 1..4, degrees).
  std::optional<std::pair<int, int>> hottest() const;
  // A channel above its threshold, as last read: none while the readings
  // are unknown (the link lost), though the channel keeps its state, so the
  // same heat after a comeback raises no second event.
  bool alarm() const;
};

// The colour class of a state code's first character: "green", "cyan",
// "yellow", "red", or "" when it names none.
std::string stateColourName(const std::string& code);

// Watches every discovered device in turn, in bus time the poll and command
// cycle leaves free: the presence probe of each device (its status query,
// which is also a source controller's state code), and the temperatures and
// meters of each amplifier. idleTick() makes at most one exchange; the owner
// calls it on ticks where the cycle had nothing to do. Switched off (the
// start), it makes none. Its own exchanges write no traffic log lines.
// Not thread-safe: the thread that owns the bus calls it.
class InstallationMonitor {
 public:
  InstallationMonitor(Bus& bus, const DeviceTable& table, const KeyValueList& stateTexts,
                      Clock& clock, Log& log, MonitorOptions options = {});

  void onSample(std::function<void(const Sample&)> sink) { sampleSink_ = std::move(sink); }
  void onEvent(std::function<void(const MonitorEvent&)> sink) { eventSink_ = std::move(sink); }

  void setEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  // Makes the next exchange of the visit, if one is due. Returns whether it
  // made one.
  bool idleTick();
  // The owner's view of the link (the session's state: lost or not).
  // idleTick() also looks at the link itself; the link counts as up only
  // when both say so, so a loss that one of them sees first and the other
  // later is one loss, and the comeback is said once, when both agree.
  void linkChanged(bool up);
  bool linkUp() const { return linkUp_; }

  // The threshold of an amplifier ("A1"), in °C.
  void setThreshold(const std::string& device, int celsius);
  int threshold(const std::string& device) const;
  void setDefaultThreshold(int celsius) { defaultThreshold_ = celsius; }

  // The devices visited, in the order of the device table.
  std::vector<DeviceHealth> devices() const;
  const DeviceHealth* device(const std::string& key) const;
  bool alarmActive() const;
  std::uint64_t roundsDone() const { return roundsDone_; }
  std::uint64_t exchangesMade() const { return exchanges_; }
  // Changes whenever what devices() gives may have changed.
  std::uint64_t revision() const { return revision_; }

 private:
  struct Visit {
    DeviceAddress device;
    ReadingId reading;    // the status (presence probe), or a polled reading
    std::size_t channel;  // 0..3
  };
  void startRound();
  // Takes the link's state from the owner's word and the link itself.
  void followLink();
  // What the devices said is old: whether each answers, and its readings.
  void forgetReadings();
  void handle(const Visit& visit, const Exchange& exchange);
  void presence(DeviceHealth& h, const Exchange& exchange);
  void temperature(DeviceHealth& h, std::size_t channel, int value);
  void announce(EventKind kind, const std::string& device, std::string text);
  DeviceHealth& healthOf(DeviceAddress address);
  // The time of records: the clock's wall time.
  std::int64_t wallNow() const { return clock_.wallMs(); }

  Bus& bus_;
  const DeviceTable& table_;
  const KeyValueList& stateTexts_;
  Clock& clock_;
  Log& log_;
  MonitorOptions options_;
  std::function<void(const Sample&)> sampleSink_;
  std::function<void(const MonitorEvent&)> eventSink_;

  bool enabled_ = false;
  bool linkUp_ = true;
  bool ownerSaysUp_ = true;
  std::vector<Visit> round_;
  std::size_t next_ = 0;
  std::optional<std::int64_t> roundStartedMs_;
  std::map<std::string, DeviceHealth> health_;
  std::map<std::string, int> thresholds_;
  int defaultThreshold_ = kDefaultTemperatureThreshold;
  std::uint64_t roundsDone_ = 0;
  std::uint64_t exchanges_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace mlink
