#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/amplifier.h"
#include "sim/device_loader.h"
#include "sim/event_queue.h"
#include "sim/line_settings.h"
#include "sim/packet_codec.h"
#include "sim/power_sequencer.h"
#include "sim/scenario.h"
#include "sim/sim_device.h"
#include "sim/source_controller.h"
#include "sim/wall_remote.h"

namespace mlink::sim {

// The simulated world behind a USB bus interface: the interface itself (a
// direct serial adapter or the packet interface), the devices on the bus,
// the loader of a device being updated, and what goes wrong on the line.
//
// It is driven from the host's end. Every call passes the time of the link's
// clock in milliseconds; the bus runs everything due up to that time first.
// Bytes for the host carry their arrival times: with pace they cross a
// 9600-baud line (10 bits a byte at 8N1, 11 at 8E1) and devices take a moment
// to answer; without pace the line takes no time. What depends on time
// (reports, drifting temperatures, moving meters, an unplug) follows the
// clock either way.
//
// Not thread-safe: one owner drives it (SimLink, or PtyServer under its lock).
class SimBus {
 public:
  // Whether the bus can see the host's line settings. Behind a pseudo-terminal
  // it cannot (no baud rate, no parity there), so the line counts as right for
  // every receiver.
  enum class LineView : std::uint8_t { Checked, AlwaysRight };

  // What the packet interface does with the program's bytes.
  enum class InterfaceMode : std::uint8_t {
    Packets,      // packets: identify, frames to the bus, frames from the bus
    PassThrough,  // raw bytes to and from the loader of a device (command 1)
    OwnLoader,    // reset by command 1: its own loader takes the bytes
    // From both, the identify request brings it back to packets.
  };

  SimBus(const Scenario& scenario, bool pace, std::int64_t startMs,
         LineView view = LineView::Checked);
  SimBus(const SimBus&) = delete;
  SimBus& operator=(const SimBus&) = delete;

  // --- the host's end of the interface
  void advanceTo(std::int64_t nowMs);
  void hostWrite(std::span<const std::uint8_t> bytes, std::int64_t nowMs);
  // Takes up to `wanted` bytes that have arrived by `nowMs`.
  std::size_t hostRead(std::uint8_t* buffer, std::size_t wanted, std::int64_t nowMs);
  void purgeHostReceive(std::int64_t nowMs);
  void purgeHostTransmit(std::int64_t nowMs);
  void setHostLine(const LineSettings& line, std::int64_t nowMs);
  const LineSettings& hostLine() const { return hostLine_; }
  // When a byte may next reach the host or something on the bus happens; none
  // when nothing ever will. Always later than the time of the last advance.
  std::optional<std::int64_t> nextActivityMs() const;
  bool unplugged() const { return unplugged_; }

  // --- for tests, tools and the trace
  // Milliseconds since the bus was switched on.
  std::int64_t sinceStartMs() const { return (nowUs_ - startUs_) / 1000; }
  // A frame that its sender (bytes 4 and 5) puts on the bus now, as a wall
  // remote or a panel would; the addressed device acts on it and, unless
  // `answered` is false or the index is 'A' (all), acknowledges it. False
  // when the text is not a 13-character bus frame.
  bool injectFrame(std::string_view frame, bool answered = true);
  // Bytes that appear on the host's line now.
  void injectNoise(std::span<const std::uint8_t> bytes);
  // The same at `atMs` of the link's clock (now, if that has passed), as
  // something on the bus that the link's own time brings, so that a read
  // waiting on the link wakes for it.
  void injectNoiseAt(std::int64_t atMs, std::vector<std::uint8_t> bytes);
  // Pulls the adapter out: from now on every operation of the link fails.
  void unplug();
  // A device of a kind the scenario files do not know, which a test adds to
  // the program's tables: it answers what its own handle() says.
  void addDevice(std::unique_ptr<SimDevice> device) { devices_.push_back(std::move(device)); }

  SourceController* sourceController(char index);
  WallRemote* wallRemote(char index);
  Amplifier* amplifier(char index);
  PowerSequencer* powerSequencer(char index);
  // The loader of the device to be updated; null when the scenario has none.
  DeviceLoader* deviceLoader() { return deviceLoader_.get(); }
  DeviceLoader& interfaceLoader() { return *interfaceLoader_; }
  InterfaceType interfaceType() const { return scenario_.interface.type; }
  InterfaceMode interfaceMode() const { return mode_; }
  const Scenario& scenario() const { return scenario_; }

  // A device's own changes of its status (by report), latest last: when, in
  // milliseconds since the start, and from what to what. Only the last few
  // are kept: they tell a test what the status was a moment ago.
  struct StatusChange {
    std::int64_t atMs = 0;
    std::string from;
    std::string to;
  };
  std::deque<StatusChange> statusChanges(char type, char index) const;

  // Receives one line per event on the bus (frames, packets, loader steps).
  void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }

 private:
  struct TimedByte {
    std::int64_t atUs;
    std::uint8_t byte;
  };

  void onHostByte(std::uint8_t byte, std::int64_t atUs);
  void feedDevices(std::uint8_t byte, std::int64_t atUs);
  void onPacket(const PacketParser::Packet& packet, std::int64_t atUs);
  void answerIdentify(std::int64_t atUs);
  void deliverFrame(const std::array<std::uint8_t, 13>& frame, std::int64_t atUs, bool answered);
  // A frame of the program reached the devices: the addressed device
  // answers, and reports that land inside exchanges may go out around it.
  void deliverHostFrame(const std::array<std::uint8_t, 13>& frame, std::int64_t atUs);
  // The next frame of report `i`, in turn.
  const std::string& nextReportFrame(std::size_t i);
  void applyOwnChange(const std::string& frame);
  void noteStatus(char type, char index, const std::string& from, const std::string& to);
  void transmitFromDevice(std::vector<std::uint8_t> bytes, std::int64_t startUs,
                          const std::string& who);
  void emitReport(const std::string& frame, bool answered, std::int64_t atUs);
  // Chance 0..1 comes up: drawn from the scenario's seed.
  bool chance(double rate);
  std::optional<std::vector<std::uint8_t>> applyAnswerFaults(std::vector<std::uint8_t> answer,
                                                             const std::string& device,
                                                             char parameter);
  void loaderSend(std::int64_t atUs, std::span<const std::uint8_t> bytes);
  void interfaceLoaderSend(std::int64_t atUs, std::span<const std::uint8_t> bytes);
  void pushToHost(std::int64_t atUs, std::uint8_t byte);
  bool hostHears(const LineSettings& framing) const;
  bool inLoader(const SimDevice& device) const;
  const DeviceConfig* configOf(const SimDevice& device) const;
  SimDevice* find(char type, char index);
  std::int64_t busByteUs() const;
  void schedulePeriodic(std::int64_t atUs, std::int64_t everyUs,
                        std::function<void(std::int64_t)> what);
  void trace(std::int64_t atUs, const std::string& text);

  Scenario scenario_;
  bool pace_;
  LineView view_;
  std::int64_t startUs_;
  std::int64_t nowUs_;

  EventQueue events_;
  std::deque<TimedByte> toDevices_;  // written by the host, on their way
  std::deque<TimedByte> toHost_;     // sorted by arrival time
  std::int64_t hostTxFreeUs_ = 0;    // the host's transmitter is busy until then
  std::int64_t busFreeUs_ = 0;       // the bus is busy until then
  std::int64_t passFreeUs_ = 0;      // the interface's pass-through is busy until then
  LineSettings hostLine_;
  bool unplugged_ = false;
  std::int64_t hostFrames_ = 0;  // frames of the program that reached the devices
  int identifies_ = 0;           // identify requests answered so far

  std::vector<std::unique_ptr<SimDevice>> devices_;
  std::array<std::uint8_t, 13> frame_{};  // a frame from the host as the devices take it
  std::size_t frameFill_ = 0;
  bool inFrame_ = false;

  PacketParser parser_;
  InterfaceMode mode_ = InterfaceMode::Packets;
  std::uint8_t leadingByte_ = 0;
  std::int64_t lastPacketByteUs_ = 0;
  std::array<std::uint8_t, 7> identifyWatch_{};  // the last bytes passed to a loader
  std::unique_ptr<DeviceLoader> deviceLoader_;
  std::unique_ptr<DeviceLoader> interfaceLoader_;
  std::vector<int> answerFaultHits_;
  std::vector<std::size_t> reportTurn_;  // the next frame of each report
  std::map<std::pair<char, char>, std::deque<StatusChange>> statusChanges_;
  std::map<std::string, std::int64_t> answersSent_;  // per device, for late answers
  std::mt19937 chance_;

  std::function<void(const std::string&)> trace_;
};

}  // namespace mlink::sim
