#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mlink {

// The kind of a device as the first letter of its bus address names it. The
// enumerators are the letters, so an address taken from a frame keeps any
// letter it came with (one no kind has, too).
enum class DeviceType : char {
  SourceController = 'Z',
  Amplifier = 'A',
  PowerSequencer = 'S',
  // A zone's wall remote: the program speaks as the selected zone's remote,
  // so it is an address of frames, never a device of the list.
  WallRemote = 'R',
};

constexpr char letterOf(DeviceType type) {
  return static_cast<char>(type);
}

// An amplifier has two channels or four; one with two refuses channels 3
// and 4.
inline constexpr int kTwoChannels = 2;
inline constexpr int kFourChannels = 4;

// The pages of PageControl1, in tab order. "Status" is never shown.
enum class Page : std::uint8_t { SourceController, Amplifier, PowerSequencer, Status, Update };

// How the device list's row shows a device's index.
enum class IndexShown : std::uint8_t {
  Digit,       // "Amplifier A3"
  ZoneLetter,  // index 0..7 as zone A..H: "Source Control Z-D"
};

// One row of the table of device kinds: what discovery looks for, what the
// device list, the messages and the metrics call it, which page shows it.
struct DeviceKind {
  DeviceType type;
  std::string_view words;    // a message's name of one: "a source controller"
  std::string_view plural;   // discovery's "searching source controllers..."
  std::string_view rowText;  // the device list's row before the index: "Source Control Z-"
  IndexShown index;
  std::string_view metricType;  // the type label of /metrics: "source_controller"
  Page page;
  // Channels of a device of the kind at most (an amplifier's A..D); 0: it has none.
  std::size_t channels = 0;
};

// Every kind, in the order discovery scans them.
std::span<const DeviceKind> deviceKinds();
// The row of a kind; none for the wall remote and for letters no kind has.
const DeviceKind* deviceKind(DeviceType type);
// Whether devices of the kind have channels (an amplifier's A..D).
bool hasChannels(DeviceType type);
// A kind's letter, or the wall remote's: the letters a frame's address may
// start with.
bool isDeviceLetter(char letter);

// Puts another table in place of the program's own while it lives: a test
// adds a kind and follows it through the program. Not for use across threads.
class ScopedDeviceKinds {
 public:
  explicit ScopedDeviceKinds(std::span<const DeviceKind> kinds);
  ~ScopedDeviceKinds();
  ScopedDeviceKinds(const ScopedDeviceKinds&) = delete;
  ScopedDeviceKinds& operator=(const ScopedDeviceKinds&) = delete;

 private:
  std::span<const DeviceKind> previous_;
};
// The program's own table, for a test table to start from.
std::span<const DeviceKind> programDeviceKinds();

}  // namespace mlink
