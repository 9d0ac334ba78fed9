#pragma once

#include <array>
#include <string_view>

namespace mlink {

// The names a source controller can show for its inputs; a label's value on
// the bus is its index here.
inline constexpr std::size_t kSourceLabelCount = 33;
inline constexpr std::array<std::string_view, kSourceLabelCount> kSourceLabelNames = {
    "Line 1",  "Line 2", "Line 3", "Line 4", "Line 5", "Area 1",   "Area 2", "Area 3", "Aux 1",
    "Aux 2",   "Band",   "Beamer", "CD 1",   "CD 2",   "Disc 1",   "Disc 2", "DJ",     "DVD",
    "Karaoke", "Media",  "Mobile", "mp3",    "PC 1",   "PC 2",     "Radio",  "Sat",    "Stage",
    "Tablet",  "Tape",   "Tuner",  "TV",     "Video",  "Wireless",
};

}  // namespace mlink
