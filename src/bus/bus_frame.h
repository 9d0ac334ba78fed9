#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mlink {

inline constexpr std::size_t kFrameLength = 13;
// 0..99 set a value; this one asks for the present value ("??" on the wire).
inline constexpr std::uint8_t kQueryValue = 100;
// What an answer buffer holds where no byte arrived.
inline constexpr std::uint8_t kResponseFill = '$';

// Answer characters to numbers: 0..99, or 100 for a character that is not a
// digit, so that a garbled answer fails every range test.
std::int8_t DecodeDigit(char c);
std::int8_t DecodeTwoDigits(char tens, char ones);

// One frame of the bus: the 13 bytes as the wire has them, with names for the
// positions that requests and answers use.
class BusFrame {
 public:
  // A frame of which nothing has arrived: all fill.
  BusFrame() { bytes_.fill(kResponseFill); }

  // "<" type index "." "R" index "," parameter channel "-" value ">": the
  // value as two digits, or "??" for kQueryValue. Values above 100 are the
  // caller's to refuse.
  static BusFrame request(char type, char index, char parameter, char channel, std::uint8_t value);
  // The first 13 bytes of a buffer; missing bytes are fill.
  static BusFrame fromBytes(std::span<const std::uint8_t> bytes);

  const std::array<std::uint8_t, kFrameLength>& bytes() const { return bytes_; }

  // Request fields.
  char type() const { return at(1); }
  char index() const { return at(2); }
  char parameter() const { return at(7); }
  char channel() const { return at(8); }

  // Answer fields.
  char answeringIndex() const { return at(5); }
  char marker() const { return at(7); }  // "A" acknowledged, "N" refused
  bool acknowledged() const { return marker() == 'A'; }
  bool refused() const { return marker() == 'N'; }
  char reason() const { return at(11); }  // of a refusal: "1", "2" or "3"
  char tens() const { return at(10); }
  char ones() const { return at(11); }
  // The answered value: two digits, or the ones digit alone; 100 when they
  // are not digits.
  int value() const { return DecodeTwoDigits(tens(), ones()); }
  int digit() const { return DecodeDigit(ones()); }

  // The frame as the traffic log shows it.
  std::string text() const;

  bool operator==(const BusFrame&) const = default;

 private:
  char at(std::size_t i) const { return static_cast<char>(bytes_[i]); }
  std::array<std::uint8_t, kFrameLength> bytes_;
};

// The frame characters of a buffer as the traffic log shows them: up to and
// including the first '>', at most the whole buffer.
std::string frameText(std::span<const std::uint8_t> buffer);

}  // namespace mlink
