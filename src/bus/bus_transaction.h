#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bus/interface_adapter.h"
#include "bus/log.h"

namespace mlink {

inline constexpr std::size_t kFrameLength = 13;
inline constexpr std::size_t kBusBufferSize = 50;
inline constexpr std::uint8_t kResponseFill = '$';
inline constexpr std::uint8_t kQueryValue = 100;

using BusBuffer = std::array<std::uint8_t, kBusBufferSize>;

enum class TransactResult : std::uint8_t {
  Ack = 0,
  BadAnswer = 1,
  NoAnswer = 2,
  Refused = 3,
  LinkError = 4,
};

std::string_view transactResultName(TransactResult result);

// Request/answer exchanges with the devices on the bus, and the traffic log.
class Bus {
 public:
  Bus(InterfaceAdapter& adapter, Log& log) : adapter_(adapter), log_(log) {
    RequestBuffer.fill(0);
    ResponseBuffer.fill(kResponseFill);
  }

  // One exchange: value 0..99 sets, 100 queries, anything above is refused
  // before anything is sent.
  TransactResult BusTransact(char type, char index, char parameter, char channel,
                             std::uint8_t value);

  // Appends the request or the response line of the traffic log.
  void LogFrame(bool request);

  InterfaceAdapter& adapter() { return adapter_; }
  Log& log() { return log_; }

  BusBuffer RequestBuffer{};
  BusBuffer ResponseBuffer{};

 private:
  InterfaceAdapter& adapter_;
  Log& log_;
};

// The frame characters of a buffer as the traffic log shows them: up to and
// including the first '>', at most the whole buffer.
std::string frameText(std::span<const std::uint8_t> buffer);

}  // namespace mlink
