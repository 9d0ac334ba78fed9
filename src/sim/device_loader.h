#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/event_queue.h"
#include "sim/scenario.h"

namespace mlink::sim {

inline constexpr std::array<std::uint8_t, 4> kPagePreamble = {0xAA, 0x55, 0xAA, 0x50};

// Status bytes of our loaders besides the faults a scenario asks for.
inline constexpr std::uint8_t kRecordAccepted = 0x00;
inline constexpr std::uint8_t kRecordLengthWrong = 0x01;
inline constexpr std::uint8_t kRecordSumWrong = 0x02;

// The loader a device starts when it is powered up with its encoder held (or
// that the packet interface runs after resetting itself). It announces its
// product id, takes a page preamble and a record, answers one status byte,
// and keeps every record it accepted, so that a test can compare the upload
// byte for byte with the image.
//
// A record is `pageSize` page bytes and the 16-bit sum of those bytes, low
// byte first. Without a page size the record is whatever follows the
// preamble until the line has been quiet for a moment. After the last record
// the device starts its new firmware once the line stays quiet.
class DeviceLoader {
 public:
  struct Hooks {
    // Bytes the loader sends, the first starting at the given time.
    std::function<void(std::int64_t atUs, std::span<const std::uint8_t>)> send;
    // The loader has ended and the device runs its firmware again.
    std::function<void()> exited;
    // A line for the traffic trace.
    std::function<void(const std::string&)> note;
  };

  // One record as it arrived, with the loader's answer.
  struct Receipt {
    int page = 0;
    int attempt = 0;
    std::optional<std::uint8_t> status;  // none: the loader stayed silent
    std::vector<std::uint8_t> record;
  };

  DeviceLoader(LoaderConfig config, std::string name, std::int64_t programUs, EventQueue& events,
               Hooks hooks);

  // The technician switches the device on with the encoder held: the loader
  // announces itself after its power-on delay. Nothing happens while it runs.
  void powerOn(std::int64_t nowUs);
  void receive(std::uint8_t byte, std::int64_t atUs);
  // Switched off (or restarted into its firmware) without further ado.
  void stop();

  bool running() const { return running_; }
  bool poweringOn() const { return poweringOn_; }

  // The records accepted since the last power-on, in order.
  const std::vector<std::vector<std::uint8_t>>& records() const { return accepted_; }
  // Every record received since the last power-on, accepted or not.
  const std::vector<Receipt>& receipts() const { return receipts_; }

  // Tests may change the product id, the faults or silence it at any time.
  LoaderConfig& config() { return config_; }
  const std::string& name() const { return name_; }

 private:
  enum class State { Hunting, Record };

  void start(std::int64_t atUs);
  void announce(std::int64_t atUs, int session);
  void checkRecordEnd(std::int64_t atUs, int session, std::uint64_t generation);
  void finishRecord(std::int64_t atUs);
  std::optional<std::uint8_t> statusFor(const std::vector<std::uint8_t>& record, int page,
                                        int attempt) const;
  void checkIdle(std::int64_t atUs, int session);
  void send(std::int64_t atUs, std::span<const std::uint8_t> bytes);

  LoaderConfig config_;
  std::string name_;
  std::int64_t programUs_;
  EventQueue& events_;
  Hooks hooks_;

  bool running_ = false;
  bool poweringOn_ = false;
  int session_ = 0;
  bool pageSeen_ = false;
  State state_ = State::Hunting;
  std::array<std::uint8_t, 4> window_{};
  std::size_t windowFill_ = 0;
  std::vector<std::uint8_t> record_;
  std::uint64_t generation_ = 0;  // counts received bytes, to spot a quiet line
  std::int64_t lastByteUs_ = 0;
  bool idleCheckPending_ = false;
  std::map<int, int> attempts_;
  std::vector<std::vector<std::uint8_t>> accepted_;
  std::vector<Receipt> receipts_;
};

}  // namespace mlink::sim
