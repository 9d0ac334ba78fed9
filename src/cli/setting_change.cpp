/*
 * Turns the words of a "set" command into a checked SettingChange and passes it to the bus
 * session. Parsing works in the device's own values, and only sendSettingChange converts to a
 * control position. Bad input comes back as a message in the variant, not as an exception.
 */
#include "cli/setting_change.h"

#include <algorithm>
#include <charconv>

namespace mlink {
namespace {

// Accepts at most three characters, all of which must be used: "20" gives 20, while "2x", "-5" and
// "1000" give nothing.
std::optional<int> number(const std::string& text) {
  int value = 0;
  if (text.empty() || text.size() > 3) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A value by its name (letter case ignored) or by its number.
std::optional<int> namedValue(const Setting& s, const std::string& text) {
  if (const std::optional<int> named = s.valueNamed(text)) return named;
  return number(text);
}

}  // namespace

// Checks go from setting name to device type, word count, item and value, and the first that fails
// gives the message. The result points at the found Setting and does not own it.
std::variant<SettingChange, std::string> parseSettingChange(DeviceType type,
                                                            const std::vector<std::string>& args) {
  if (args.empty()) return std::string("set needs SETTING VALUE");
  const Setting* setting = findSetting(args[0]);
  if (setting == nullptr) return "unknown setting \"" + args[0] + "\"";
  const std::string name(setting->cliName);
  if (setting->deviceType != type) {
    const DeviceKind* kind = deviceKind(type);
    return std::string(kind ? kind->words : "the device") + " has no setting \"" + name + "\"";
  }
  const bool named = !setting->valueNames.empty();
  const bool isChannel = setting->hasChannels();
  const std::size_t wanted = setting->numbered() ? 3 : 2;
  if (args.size() != wanted) {
    return "usage: set ADDR " + name + (setting->numbered() ? " N" : "") + " VALUE";
  }

  SettingChange change;
  change.setting = setting;
  if (setting->numbered()) {
    const std::string& n = args[1];
    std::optional<int> item;
    if (isChannel && n.size() == 1 && n[0] >= 'A' && n[0] <= 'D') {
      // Letters become the same 1-based number as digits: C gives 3, stored below as item 2. Small
      // letters fall through to number() and are refused.
      item = n[0] - 'A' + 1;
    } else {
      item = number(n);
    }
    // Applies to letters as well, so D is refused for a setting with fewer than four items.
    if (!item || *item < 1 || *item > static_cast<int>(setting->items())) {
      return name + ": " + n + " is not " +
             (isChannel ? std::string("a channel 1..4 or A..D")
                        : "a " + name + " 1.." + std::to_string(setting->items()));
    }
    change.item = static_cast<std::size_t>(*item - 1);
  }

  const std::string& text = args.back();
  std::optional<int> value;
  if (setting->isSwitch()) {
    // Only the exact words on and off count here; 1 and 0 are refused.
    if (text == "on") value = 1;
    if (text == "off") value = 0;
    if (!value) return name + ": \"" + text + "\" is not on or off";
    // "on" is what the check box means; mute's device value for it is 0.
    value = deviceValueOf(*setting, *value);
  } else {
    value = named ? namedValue(*setting, text) : number(text);
    // The range is that of the device's value, and a value found by name must lie in it too.
    if (!value || !setting->inRange(*value)) {
      return name + ": \"" + text + "\" is out of range " + std::to_string(setting->min) + ".." +
             std::to_string(setting->max) + (named ? " (or a " + name + " name)" : "");
    }
  }
  change.value = *value;
  return change;
}

// The session takes a control position, so the device's value is converted here.
ChangeSent sendSettingChange(BusSession& session, const SettingChange& c, int ticks) {
  return session.sendChange(c.setting->id, c.item, positionOf(*c.setting, c.value), ticks);
}

}  // namespace mlink
