#include "config/installation_diff.h"

#include <algorithm>

#include "devices/text_codec.h"

namespace mlink {
namespace {

bool listed(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The setting behind a key of the file, for a device of `type`. Asked of the
// table each time: a test may have put another one in place.
std::optional<InstallationKey> keyOf(DeviceType type, const std::string& key) {
  for (InstallationKey& k : installationKeys(type)) {
    if (k.key == key) return std::move(k);
  }
  return std::nullopt;
}

// Whether a key's value reads as a number (not a switch or a named value).
bool numericKey(DeviceType type, const std::string& key) {
  const std::optional<InstallationKey> k = keyOf(type, key);
  return !k || (!k->setting->isSwitch() && k->setting->valueNames.empty());
}

// A value of the file as "mlink read" prints it and "mlink set" takes it:
// the device's own value (a bar's position turned into the level it
// stands for), a switch as on/off, a named value by its name.
std::optional<std::string> valueText(const InstalledDevice& d, const std::string& key) {
  const InstalledSetting* found = d.find(key);
  if (!found) return std::nullopt;
  const std::optional<InstallationKey> k = keyOf(d.address.type, key);
  if (!k) return std::to_string(found->value);
  const Setting& s = *k->setting;
  const int value = s.map == ControlMap::Bar ? deviceValueOf(s, found->value) : found->value;
  if (s.isSwitch()) return positionOf(s, value) != 0 ? "on" : "off";
  if (const std::optional<std::string_view> name = s.valueName(value)) return std::string(*name);
  return std::to_string(value);
}

// A channel that the amplifier, as read now, does not have.
bool absentChannel(const InstalledDevice& bus, const std::string& key) {
  if (!hasChannels(bus.address.type) || bus.channels != kTwoChannels) return false;
  const std::optional<InstallationKey> k = keyOf(bus.address.type, key);
  return k && k->item >= static_cast<std::size_t>(kTwoChannels);
}

// Every key either side names, the file's first and in its order.
std::vector<std::string> keysOf(const InstalledDevice& file, const InstalledDevice& bus) {
  std::vector<std::string> keys;
  const auto add = [&keys](const std::string& key) {
    if (!listed(keys, key)) keys.push_back(key);
  };
  for (const InstalledSetting& s : file.settings) add(s.key);
  for (const std::string& k : file.incomplete) add(k);
  for (const InstalledSetting& s : bus.settings) add(s.key);
  for (const std::string& k : bus.incomplete) add(k);
  return keys;
}

void compareDevice(const InstalledDevice& file, const InstalledDevice& bus,
                   std::vector<InstallationDifference>& out) {
  const DeviceAddress a = file.address;
  if (file.name != bus.name) {
    out.push_back({DifferenceKind::Changed, a, "name", file.name, bus.name, false});
  }
  // An unread count is named with the bus's other unread keys.
  if (hasChannels(a.type) && bus.channels != kUnknownChannels && file.channels != bus.channels) {
    // A partial backup may not know the count: a value the file could not hold.
    out.push_back({DifferenceKind::Changed, a, "channels",
                   file.channels == kUnknownChannels
                       ? std::nullopt
                       : std::optional<std::string>(std::to_string(file.channels)),
                   std::to_string(bus.channels), true});
  }
  for (const std::string& key : keysOf(file, bus)) {
    const std::optional<std::string> fileValue = valueText(file, key);
    const std::optional<std::string> busValue = valueText(bus, key);
    if (!busValue) {
      // Not answered now; a key only the file's own gaps name and the device
      // does not have either is no difference. A channel the amplifier does
      // not have was never asked: its count's difference says it all.
      if ((fileValue || listed(bus.incomplete, key)) && !absentChannel(bus, key)) {
        out.push_back({DifferenceKind::Unread, a, key, std::nullopt, std::nullopt, true});
      }
    } else if (!file.find(key) || file.find(key)->value != bus.find(key)->value) {
      out.push_back(
          {DifferenceKind::Changed, a, key, fileValue, busValue, numericKey(a.type, key)});
    }
  }
}

}  // namespace

std::string_view differenceKindName(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::Changed:
      return "changed";
    case DifferenceKind::Missing:
      return "missing";
    case DifferenceKind::New:
      return "new";
    case DifferenceKind::Unread:
      return "unread";
  }
  return "";
}

std::vector<InstallationDifference> compareInstallations(const Installation& file,
                                                         const Installation& bus) {
  std::vector<InstallationDifference> out;
  for (const InstalledDevice& f : file.devices) {
    if (const InstalledDevice* b = bus.find(f.address)) {
      compareDevice(f, *b, out);
    } else {
      out.push_back({DifferenceKind::Missing, f.address, {}, std::nullopt, std::nullopt, true});
    }
  }
  for (const InstalledDevice& b : bus.devices) {
    if (!file.find(b.address)) {
      out.push_back({DifferenceKind::New, b.address, {}, std::nullopt, std::nullopt, true});
    }
  }
  return out;
}

std::string differenceLine(const InstallationDifference& d) {
  std::string line = std::string(differenceKindName(d.kind)) + '\t' + d.address.key();
  if (d.kind == DifferenceKind::Changed || d.kind == DifferenceKind::Unread) line += '\t' + d.key;
  if (d.kind == DifferenceKind::Changed) {
    // A name comes from a file: keep tabs and line breaks out of the fields.
    line += '\t' + printableText(validUtf8(d.file.value_or(""))) + '\t' +
            printableText(validUtf8(d.device.value_or("")));
  }
  return line;
}

}  // namespace mlink
