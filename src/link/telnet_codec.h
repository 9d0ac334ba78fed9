#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mlink::telnet {

inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

// Longer sub-negotiations are cut to this; the longest the com port option
// answers with (a signature text aside) is a 4-byte baud rate.
inline constexpr std::size_t kMaxSubnegotiation = 64;

// A negotiation (verb WILL, WONT, DO or DONT) or a sub-negotiation (verb 0,
// with the bytes between the option and IAC SE, IAC IAC already undone).
struct Command {
  std::uint8_t verb = 0;
  std::uint8_t option = 0;
  std::array<std::uint8_t, kMaxSubnegotiation> data{};
  std::size_t length = 0;

  std::span<const std::uint8_t> bytes() const { return {data.data(), length}; }
};

// Splits what a telnet peer sends into data bytes and commands, in the order
// they came, whatever the chunks the stream arrives in. Nothing a peer sends
// can make it read or write outside its fixed buffer.
class Decoder {
 public:
  // A peer that does not send in binary mode sends a CR as CR NUL.
  void setPeerBinary(bool binary) { peerBinary_ = binary; }

  template <typename OnData, typename OnCommand>
  void feed(std::span<const std::uint8_t> bytes, OnData&& onData, OnCommand&& onCommand) {
    for (std::uint8_t b : bytes) step(b, onData, onCommand);
  }

 private:
  enum class State { Data, Iac, Verb, SubOption, SubData, SubIac };

  template <typename OnData, typename OnCommand>
  void step(std::uint8_t b, OnData& onData, OnCommand& onCommand) {
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else if (!peerBinary_ && afterCr_ && b == 0x00) {
          afterCr_ = false;
        } else {
          afterCr_ = b == 0x0D;
          onData(b);
        }
        return;
      case State::Iac:
        afterIac(b, onData);
        return;
      case State::Verb:
        command_.option = b;
        command_.length = 0;
        state_ = State::Data;
        onCommand(static_cast<const Command&>(command_));
        return;
      case State::SubOption:
        command_.verb = 0;
        command_.option = b;
        command_.length = 0;
        state_ = State::SubData;
        return;
      case State::SubData:
        if (b == kIac) {
          state_ = State::SubIac;
        } else {
          append(b);
        }
        return;
      case State::SubIac:
        if (b == kIac) {
          append(b);
          state_ = State::SubData;
        } else if (b == kSe) {
          state_ = State::Data;
          onCommand(static_cast<const Command&>(command_));
        } else {
          // A peer that breaks off a sub-negotiation: drop it and take the
          // byte as the command it would be outside one.
          afterIac(b, onData);
        }
        return;
    }
  }

  template <typename OnData>
  void afterIac(std::uint8_t b, OnData& onData) {
    if (b == kIac) {
      state_ = State::Data;
      afterCr_ = false;
      onData(b);
    } else if (b >= kWill && b <= kDont) {
      command_.verb = b;
      state_ = State::Verb;
    } else if (b == kSb) {
      state_ = State::SubOption;
    } else {
      state_ = State::Data;  // NOP, go-ahead, are-you-there and alike carry nothing for us
    }
  }

  void append(std::uint8_t b) {
    if (command_.length < command_.data.size()) command_.data[command_.length++] = b;
  }

  State state_ = State::Data;
  Command command_;
  bool peerBinary_ = false;
  bool afterCr_ = false;
};

// Data for the peer: IAC doubled and, while we do not send in binary mode,
// CR followed by NUL. Appends to `out`.
void encodeData(std::span<const std::uint8_t> data, bool binary, std::vector<std::uint8_t>& out);

// How many bytes one data byte takes on the wire.
std::size_t encodedSize(std::uint8_t byte, bool binary);

void appendNegotiation(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out);
void appendSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> data,
                          std::vector<std::uint8_t>& out);

}  // namespace mlink::telnet
