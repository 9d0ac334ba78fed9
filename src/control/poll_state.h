#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "control/panel_models.h"

namespace mlink {

// Changes made on the panels that the poll cycle has not yet sent.
struct PendingChanges {
  bool SourceChanged = false;
  bool LevelChanged = false;
  bool MuteChanged = false;
  bool MicChanged = false;
  bool PgmChanged = false;
  std::array<bool, kAmpChannels> AmpLevelChanged{};

  void clear() { *this = PendingChanges{}; }
  bool any() const {
    return SourceChanged || LevelChanged || MuteChanged || MicChanged || PgmChanged ||
           std::find(AmpLevelChanged.begin(), AmpLevelChanged.end(), true) != AmpLevelChanged.end();
  }
};

inline constexpr std::int8_t kAmpPollDue = 50;

// What connects the controls, the selection and the poll cycle.
struct PollState {
  PendingChanges pending;
  std::int8_t AmpPollCounter = 0;
  std::uint8_t AmpChannelCount = 2;
};

}  // namespace mlink
