#pragma once

#include <array>
#include <string_view>

namespace mlink {

// The steps shown to the user on the "Update" page (Memo1), one per line.
inline constexpr std::array<std::string_view, 6> kUpdateInstructions = {
    "1. Disconnect device from the mains.",
    "2. Load a valid binary file for the device.",
    "3. Connected only the device to Pelloway that should be updated.",
    "4. Click the UPDATE button.",
    "5. Connect device to the mains while pushing the encoder button.",
    "(In case of Amplifiers: Use the encoder for channel A.)",
};

}  // namespace mlink
