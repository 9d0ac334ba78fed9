#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mlink {

// Plain values behind the controls of the device pages. The logic reads and
// writes only these; the window copies them into its widgets.

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kOfflineGrey{128, 128, 128};
inline constexpr const char* kOfflineText = "offline";

// A read-only status box: its text and, once the program has coloured it,
// its background (none: the toolkit's own).
struct StatusBox {
  std::string text = kOfflineText;
  std::optional<Rgb> colour;

  bool operator==(const StatusBox&) const = default;
  void setOffline() {
    text = kOfflineText;
    colour = kOfflineGrey;
  }
};

inline constexpr int kBarMaximum = 33;    // level, MIC, PGM bars and amplifier faders
inline constexpr int kMeterMaximum = 99;  // amplifier meters
// Source values 0..7: the five labels, "External", "Emergency", "Paging".
inline constexpr int kSourceValues = 8;
inline constexpr std::array<const char*, 5> kInitialSourceEntries = {"Line 1", "Line 2", "Line 3",
                                                                     "Line 4", "Line 5"};

// "Source Controller" page; its settings' positions are the model's.
struct SourcePanel {
  std::string name;  // Edit2
  StatusBox status;  // Edit10
  std::vector<std::string> sourceEntries{kInitialSourceEntries.begin(),
                                         kInitialSourceEntries.end()};  // ComboBox2
  bool operator==(const SourcePanel&) const = default;
};

inline constexpr std::size_t kAmpChannels = 4;

// "Amplifier" page; channels A..D are indexes 0..3. Its settings' positions
// and its readings are the model's.
struct AmplifierPanel {
  std::string name;  // Edit3
  StatusBox status;  // Edit5
  // Channels the amplifier does not have (it refused them): not shown.
  std::array<bool, kAmpChannels> channelAbsent{};
  bool operator==(const AmplifierPanel&) const = default;
};

// "Power Sequencer" page.
struct SequencerPanel {
  std::string name;  // Edit4
  StatusBox status;  // Edit11
  bool operator==(const SequencerPanel&) const = default;
};

}  // namespace mlink
