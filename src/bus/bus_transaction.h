#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "bus/bus_frame.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"

namespace mlink {

inline constexpr std::size_t kBusBufferSize = 50;

using BusBuffer = std::array<std::uint8_t, kBusBufferSize>;

enum class TransactResult : std::uint8_t {
  Ack = 0,
  BadAnswer = 1,
  NoAnswer = 2,
  Refused = 3,
  LinkError = 4,
};

std::string_view transactResultName(TransactResult result);

// The outcome of one exchange: its result and the answer as it arrived (fill
// where no byte came).
struct Exchange {
  TransactResult result = TransactResult::NoAnswer;
  BusFrame answer;

  bool acknowledged() const { return result == TransactResult::Ack; }
  friend bool operator==(const Exchange& e, TransactResult r) { return e.result == r; }
};
std::ostream& operator<<(std::ostream& out, const Exchange& exchange);

// What became of a typed frame that the raw command sent.
enum class RawCommandResult : std::uint8_t {
  Answered,     // the request and the answer were logged
  NoAnswer,     // sent and logged; nothing (or nothing framed) came back
  NotSent,      // no usable interface (logged), or its device is gone (not logged)
  WriteFailed,  // the adapter refused the write; nothing is logged
  NoFrameEnd,   // no '>' in the first 40 characters: refused, nothing sent
};

// Request/answer exchanges with the devices on the bus, and the traffic log.
// The two buffers keep the last request and the last answer, as the log
// shows them.
class Bus {
 public:
  Bus(InterfaceAdapter& adapter, Log& log) : adapter_(adapter), log_(log) {
    RequestBuffer_.fill(0);
    ResponseBuffer_.fill(kResponseFill);
  }

  // One exchange: value 0..99 sets, 100 queries, anything above is refused
  // before anything is sent.
  Exchange BusTransact(char type, char index, char parameter, char channel, std::uint8_t value);

  // Sends a typed frame exactly as given and takes an answer of up to
  // `answerCapacity` bytes, logging both as any exchange.
  RawCommandResult sendRawFrame(std::span<const std::uint8_t> frame, std::size_t answerCapacity);

  // Puts the interface into its loader's mode for a firmware update.
  void prepareForLoader(LoaderTarget target, Clock& clock) {
    adapter_.port().prepareForLoader(target, RequestBuffer_, log_, clock);
  }

  // Appends the request or the response line of the traffic log.
  void LogFrame(bool request);

  const BusBuffer& RequestBuffer() const { return RequestBuffer_; }
  const BusBuffer& ResponseBuffer() const { return ResponseBuffer_; }

  InterfaceAdapter& adapter() { return adapter_; }
  Log& log() { return log_; }

 private:
  InterfaceAdapter& adapter_;
  Log& log_;
  BusBuffer RequestBuffer_{};
  BusBuffer ResponseBuffer_{};
};

}  // namespace mlink
