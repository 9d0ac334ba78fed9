#pragma once

#include <cstdint>

namespace mlink {

inline constexpr std::int8_t kAmpPollDue = 50;

// What connects the controls, the selection and the poll cycle.
struct PollState {
  std::int8_t AmpPollCounter = 0;
  std::uint8_t AmpChannelCount = 2;
};

}  // namespace mlink
