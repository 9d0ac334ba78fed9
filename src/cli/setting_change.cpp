#include "cli/setting_change.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "control/source_labels.h"

namespace mlink {
namespace {

using Kind = SettingChange::Kind;

struct SettingSpec {
  const char* name;
  Kind kind;
  char type;       // the device type that has it
  bool numbered;   // takes N or CH before the value
  int low, high;   // the value's range; 0..1 for a switch
  bool isSwitch;
};

constexpr std::array<SettingSpec, 12> kSettings = {{
    {"source", Kind::Source, 'Z', false, 0, kSourceValues - 1, false},
    {"level", Kind::Level, 'Z', false, 0, kBarMaximum, false},
    {"mute", Kind::Mute, 'Z', false, 0, 1, true},
    {"mic", Kind::Mic, 'Z', false, 0, kBarMaximum, false},
    {"pgm", Kind::Pgm, 'Z', false, 0, kBarMaximum, false},
    {"label", Kind::Label, 'Z', true, 0, static_cast<int>(kSourceLabelCount) - 1, false},
    {"backlight", Kind::Backlight, 'Z', false, kBacklightMinimum, kBacklightMaximum, false},
    {"ir", Kind::Ir, 'Z', false, 0, 1, true},
    {"paging", Kind::Paging, 'Z', false, 0, 1, true},
    {"remote-backlight", Kind::RemoteBacklight, 'Z', false, kBacklightMinimum, kBacklightMaximum,
     false},
    {"remote-ir", Kind::RemoteIr, 'Z', false, 0, 1, true},
    {"amp-level", Kind::AmpLevel, 'A', true, 0, kBarMaximum, false},
}};

std::optional<int> number(const std::string& text) {
  int value = 0;
  if (text.empty() || text.size() > 3) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A label by its name in the list (letter case ignored) or by its index.
std::optional<int> labelValue(const std::string& text) {
  const auto lower = [](std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
  };
  for (std::size_t i = 0; i < kSourceLabelNames.size(); ++i) {
    if (lower(kSourceLabelNames[i]) == lower(text)) return static_cast<int>(i);
  }
  return number(text);
}

}  // namespace

std::variant<SettingChange, std::string> parseSettingChange(char type,
                                                            const std::vector<std::string>& args) {
  if (args.empty()) return std::string("set needs SETTING VALUE");
  const auto setting = std::find_if(kSettings.begin(), kSettings.end(),
                                    [&](const SettingSpec& s) { return args[0] == s.name; });
  if (setting == kSettings.end()) return "unknown setting \"" + args[0] + "\"";
  if (setting->type != type) {
    const char* device = type == 'Z' ? "a source controller"
                         : type == 'A' ? "an amplifier"
                                       : "a power sequencer";
    return std::string(device) + " has no setting \"" + setting->name + "\"";
  }
  const std::size_t wanted = setting->numbered ? 3 : 2;
  if (args.size() != wanted) {
    return std::string("usage: set ADDR ") + setting->name + (setting->numbered ? " N" : "") + " VALUE";
  }

  SettingChange change;
  change.kind = setting->kind;
  if (setting->numbered) {
    const std::string& n = args[1];
    std::optional<int> item;
    if (setting->kind == Kind::AmpLevel && n.size() == 1 && n[0] >= 'A' && n[0] <= 'D') {
      item = n[0] - 'A' + 1;
    } else {
      item = number(n);
    }
    const int last = setting->kind == Kind::Label ? 5 : static_cast<int>(kAmpChannels);
    if (!item || *item < 1 || *item > last) {
      return std::string(setting->name) + ": " + n + " is not " +
             (setting->kind == Kind::Label ? "a label 1..5" : "a channel 1..4 or A..D");
    }
    change.item = static_cast<std::size_t>(*item - 1);
  }

  const std::string& text = args.back();
  std::optional<int> value;
  if (setting->isSwitch) {
    if (text == "on") value = 1;
    if (text == "off") value = 0;
    if (!value) return std::string(setting->name) + ": \"" + text + "\" is not on or off";
  } else {
    value = setting->kind == Kind::Label ? labelValue(text) : number(text);
    if (!value || *value < setting->low || *value > setting->high) {
      return std::string(setting->name) + ": \"" + text + "\" is out of range " +
             std::to_string(setting->low) + ".." + std::to_string(setting->high) +
             (setting->kind == Kind::Label ? " (or a label name)" : "");
    }
  }
  change.value = *value;
  return change;
}

void makeSettingChange(App& app, const SettingChange& c) {
  const bool on = c.value == 1;
  switch (c.kind) {
    case Kind::Source: app.ComboBox2Change(c.value); break;
    // The bars show 33 minus the device's value.
    case Kind::Level: app.ScrollBar1Change(kBarMaximum - c.value); break;
    case Kind::Mute: app.CheckBox1Click(on); break;
    case Kind::Mic: app.ScrollBar2Change(kBarMaximum - c.value); break;
    case Kind::Pgm: app.ScrollBar7Change(kBarMaximum - c.value); break;
    case Kind::Label: app.sourceLabelChange(c.item, c.value); break;
    case Kind::Backlight: app.UpDown1Click(c.value); break;
    case Kind::Ir: app.irEnableClick(on); break;
    case Kind::Paging: app.pagingEnableClick(on); break;
    case Kind::RemoteBacklight: app.UpDown2Click(c.value); break;
    case Kind::RemoteIr: app.remoteIrEnableClick(on); break;
    case Kind::AmpLevel: app.ampFaderChange(c.item, c.value); break;
  }
}

}  // namespace mlink
