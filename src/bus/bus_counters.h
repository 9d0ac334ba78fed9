#pragma once

#include <cstdint>
#include <string>

namespace mlink {

// What the transactions of a session met on the bus: for the technician, a
// noisy or slow bus in numbers.
struct BusCounters {
  std::uint64_t exchanges = 0;     // requests that went out (a repeated query counts again)
  std::uint64_t answered = 0;      // acknowledged by the addressed device
  std::uint64_t refused = 0;       // refused by the addressed device
  std::uint64_t timeouts = 0;      // nothing came
  std::uint64_t badAnswers = 0;    // something came, nothing that fits (or nothing clear)
  std::uint64_t notTheAnswer = 0;  // frames heard during exchanges that were not their answer
  std::uint64_t repeated = 0;      // queries asked again because the answer was not clear
  std::uint64_t noise = 0;         // packets of the packet interface that were not one frame

  // The share of the frames heard during exchanges that were not the answer.
  double notTheAnswerShare() const;
  bool operator==(const BusCounters&) const = default;
};

// "bus: 120 exchanges, 110 answered, 2 refused, 5 time-outs, 3 bad answers,
// 31 frames not the answer, 2 repeated queries"
std::string busCountersText(const BusCounters& counters);

}  // namespace mlink
