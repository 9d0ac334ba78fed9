#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mlink::sim {

// Everything a simulated bus is made of, as read from a scenario file. Times
// are milliseconds after the simulated bus was switched on.

enum class InterfaceType : std::uint8_t { Direct, Packet };

// When the technician powers a device up with its encoder held, so that it
// starts in its loader.
enum class LoaderPowerOn : std::uint8_t {
  Update,  // when the program prepares the line for an update
  Start,   // already in the loader when the bus starts
  At,      // at powerOnAtMs
};

struct LoaderFault {
  int page = 0;                        // the record index the loader is waiting for (0 = first)
  int attempt = 1;                     // the n-th time that record arrives
  std::optional<std::uint8_t> status;  // none: no answer at all
};

struct LoaderConfig {
  std::uint8_t productId = 0;
  std::optional<std::uint8_t> pageSize;  // none: a record ends when the line goes quiet
  bool verifyRecords = true;  // the last two bytes of a record are the 16-bit sum of the page
  std::vector<std::uint8_t> announcePrefix;  // bytes sent before each product id
  LoaderPowerOn powerOn = LoaderPowerOn::Update;
  std::int64_t powerOnAtMs = 0;
  std::int64_t powerOnDelayMs = 300;  // from the power-up to the first announcement
  std::int64_t repeatMs = 500;        // announcement again until a page comes (0: once)
  std::int64_t exitIdleMs = 2000;     // quiet time after which it starts the new firmware
  bool silent = false;                // announces nothing and answers nothing
  std::vector<LoaderFault> faults;
  std::string device;  // the device (e.g. "A1") that stays off the bus while in its loader
};

struct InterfaceConfig {
  InterfaceType type = InterfaceType::Packet;
  std::array<std::uint8_t, 5> serial = {0x10, 0x32, 0x54, 0x76, 0x01};  // identify reply bytes 0..4
  std::uint8_t mark = 'A';  // identify reply byte 5: 'A' for a compatible interface
  // Identify replies that come late (an interface busy while it starts):
  // the `first`-th identify request (from 1) and the `count` - 1 after it are
  // answered `delayMs` late. first 0: none.
  struct LateIdentify {
    int first = 0;
    int count = 1;
    std::int64_t delayMs = 120;
  } lateIdentify;
  LoaderConfig loader = [] {  // the packet interface's own loader
    LoaderConfig own;
    own.productId = 27;
    return own;
  }();
};

struct RemoteConfig {
  int backlight = 30;
  int ir = 1;
};

struct SourceControllerConfig {
  std::string status = "00";
  int source = 0;
  int level = 20;
  bool muted = false;
  int mic = 20;
  int pgm = 20;
  std::array<int, 5> labels = {0, 1, 2, 3, 4};
  int backlight = 30;
  int ir = 1;
  int paging = 0;
  std::optional<RemoteConfig> remote = RemoteConfig{};
};

// An amplifier that overheats: from atMs on, its temperatures climb by
// degreesPerMinute (on the channels listed, 1..4; all when none are).
struct Heating {
  std::int64_t atMs = 0;
  int degreesPerMinute = 0;
  std::vector<int> channels;
};

// A setting of every amplifier channel besides its level, by parameter
// letter, with the range the device takes.
struct ChannelSetting {
  char parameter = 0;
  int min = 0;
  int max = 0;
  std::array<int, 4> values{};
  bool operator==(const ChannelSetting&) const = default;
};

struct AmplifierConfig {
  std::string status = "00";
  int channels = 4;
  std::array<int, 4> levels = {16, 16, 16, 16};
  std::array<int, 4> temperatures = {35, 35, 35, 35};
  // Off: the temperatures stay at their start values (no warm-up, no wobble).
  bool drift = true;
  std::optional<Heating> heating;
  // None by default: the amplifiers of the field have only their levels.
  std::vector<ChannelSetting> channelSettings;
};

// A time during which a device answers nothing at all (its power or its bus
// cable away).
struct AwayTime {
  std::string device;  // "Z2"
  std::int64_t atMs = 0;
  std::int64_t forMs = 0;
  bool covers(std::int64_t sinceStartMs) const {
    return sinceStartMs >= atMs && sinceStartMs < atMs + forMs;
  }
};

struct SequencerConfig {
  std::string status = "00";
};

// A device that answers late now and then: its n-th answer (counted from 1,
// only answers to the parameters listed, all when none are) comes after
// delayMs when n >= first and (n - first) is a multiple of every.
struct LateAnswers {
  std::int64_t delayMs = 0;
  int every = 1;
  int first = 1;
  std::string parameters;

  bool hits(std::int64_t n) const { return n >= first && (n - first) % every == 0; }
};

struct DeviceConfig {
  char type = 'Z';                            // 'Z', 'A' or 'S'
  char index = '0';                           // '0'..'8'
  std::optional<std::int64_t> answerDelayMs;  // a slow device; paced or not
  std::string refuses;  // parameter letters it refuses as not supported (older firmware)
  std::variant<SourceControllerConfig, AmplifierConfig, SequencerConfig> settings;
  std::optional<LateAnswers> lateAnswers;  // now and then a late answer; paced or not
};

// Where a report that lands inside an exchange goes out.
enum class InsideAt : std::uint8_t {
  Either,   // by chance, one or the other
  Request,  // right after the program's request, before the device answers
  Answer,   // right after the addressed device's answer
};

// Frames a panel or a wall remote puts on the bus by itself.
struct ReportConfig {
  bool timed = true;  // at atMs (then every everyMs); off for a report only inside exchanges
  std::int64_t atMs = 0;
  std::int64_t everyMs = 0;         // 0: once
  std::vector<std::string> frames;  // taken in turn, one per occurrence
  bool answered = true;             // the addressed device acknowledges it
  // Also inside the program's exchanges: after a frame of the program
  // reaches the devices, the next frame goes out with this chance (0..1),
  // right after the request or right after the addressed device's answer.
  double insideRate = 0;
  std::string insideOf;  // only exchanges with this device ("Z0"); empty: any
  InsideAt insideAt = InsideAt::Either;
};

struct NoiseConfig {
  std::int64_t atMs = 0;
  std::int64_t everyMs = 0;
  std::vector<std::uint8_t> bytes;
};

enum class AnswerFaultKind : std::uint8_t { Drop, Garble, Cut };

struct AnswerFault {
  AnswerFaultKind kind = AnswerFaultKind::Drop;
  std::string device;  // "Z0"; empty: any device
  char parameter = 0;  // 0: any parameter
  int first = 1;       // the first matching answer it hits (1 = the first one)
  int count = 0;       // how many in a row; 0: all from `first` on
  int keep = 6;        // bytes left of a cut answer
};

struct LineFaults {
  std::vector<NoiseConfig> noise;
  std::vector<AnswerFault> answers;
  std::optional<std::int64_t> unplugAtMs;
  // Pulled when the program's frame after this many reaches the bus: a loss
  // in the middle of an operation, whatever the machine's speed.
  std::optional<std::int64_t> unplugAfterFrames;
  std::vector<AwayTime> away;
};

struct Timing {
  std::int64_t answerDelayMs = 3;  // a device's reaction time, when paced
  std::int64_t programMs = 8;      // a loader's time to program a page, when paced
};

struct Scenario {
  std::string name;
  std::string description;
  InterfaceConfig interface;
  std::vector<DeviceConfig> devices;
  std::vector<ReportConfig> reports;
  std::optional<LoaderConfig> loader;  // the loader of the device to be updated
  LineFaults lineFaults;
  Timing timing;
  std::uint32_t seed = 1;  // what happens by chance happens the same way each run
};

// Reads a scenario from JSON text. `source` names it in errors (the file).
// On failure returns none and one error: "<source>: <field>: <problem>".
std::optional<Scenario> parseScenario(const std::string& text, const std::string& source,
                                      std::string& error);

// Reads a scenario file; the same errors, and one for a file that cannot be read.
std::optional<Scenario> loadScenarioFile(const std::string& path, std::string& error);

}  // namespace mlink::sim
