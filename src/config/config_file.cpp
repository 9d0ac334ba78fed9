/*
 * Saves a zone's settings to a configuration file and restores them to a device. Both directions,
 * and the checks for unread settings, walk the same rows from fileRows, so keys and order agree. A
 * save fills the working list with setConfigurationKeys and then writes it; a restore loads the
 * file into that list and sends it row by row. The model follows each row as it is sent.
 */
#include "config/config_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "bus/settings_table.h"
#include "control/setting_controls.h"

namespace mlink {
namespace {

// One line of a configuration file after "Type": a setting's item.
struct FileRow {
  // Points into the settings table, which must outlive the row.
  const Setting* setting;
  std::size_t item;
  std::string key;
};

// The rows in the order of a save into an empty list and of a restore.
std::vector<FileRow> fileRows() {
  {
    std::vector<const Setting*> settings;
    for (const Setting& s : settingsTable()) {
      // A negative fileOrder keeps a setting out of the file, and so out of the restore and the
      // unread checks.
      if (s.fileOrder >= 0) settings.push_back(&s);
    }
    // std::sort does not keep the order of equal elements, so each fileOrder in use should be
    // distinct for a fixed row order.
    std::sort(settings.begin(), settings.end(),
              [](const Setting* a, const Setting* b) { return a->fileOrder < b->fileOrder; });
    std::vector<FileRow> out;
    for (const Setting* s : settings) {
      for (std::size_t item = 0; item < s->items(); ++item)
        out.push_back({s, item, s->keyOf(item)});
    }
    return out;
  }
}

// A whole decimal number, optionally signed, and nothing else.
std::optional<long> wholeNumber(const std::string& text) {
  std::string_view digits = text;
  // std::from_chars takes a minus sign but no plus sign, so a leading plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Eighteen characters fit a 64-bit long; where long is narrower, from_chars reports the overflow
  // and the text is refused as well.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string quoted(const std::string& text) {
  return "'" + printableText(validUtf8(text)) + "'";
}

}  // namespace

// applyConfiguration reads a bar's number back as a position and converts it for the bus, so both
// must change together.
int configurationValue(const MainWindowModel& model, const Setting& s, std::size_t item) {
  // The bars are kept as positions; everything else as the device's value.
  return s.map == ControlMap::Bar ? model.position({s.id, item})
                                  : controlDeviceValue(model, s, item);
}

// Judges by one state read's result, whereas unsavedConfigurationKeys judges by the marks kept in
// the model.
std::vector<std::string> unreadConfigurationKeys(const StateReadResult& read) {
  std::vector<std::string> keys;
  for (const FileRow& r : fileRows()) {
    if (!read.wasRead({r.setting->id, r.item})) keys.push_back(r.key);
  }
  return keys;
}

std::vector<std::string> unsavedConfigurationKeys(const MainWindowModel& model) {
  std::vector<std::string> keys;
  for (const FileRow& r : fileRows()) {
    // A list with no entry chosen has a negative position and thus nothing to save, even when the
    // model does not mark it as unread.
    const bool noEntry =
        r.setting->map == ControlMap::Entry && model.position({r.setting->id, r.item}) < 0;
    if (noEntry || model.notRead.setting(r.setting->id, r.item)) keys.push_back(r.key);
  }
  return keys;
}

// No value means that the save may go ahead. The device is used only to name it in the message.
std::optional<std::string> saveRefusal(const MainWindowModel& model,
                                       const std::optional<DeviceAddress>& device) {
  const std::vector<std::string> keys = unsavedConfigurationKeys(model);
  if (keys.empty()) return std::nullopt;
  std::string names;
  for (const std::string& k : keys) names += (names.empty() ? "" : ", ") + k;
  return "Nothing saved: not read from " + (device ? device->key() : std::string("the device")) +
         ": " + names + ". Select the device again to read them.";
}

void setConfigurationKeys(const MainWindowModel& model, KeyValueList& working) {
  // applyConfiguration refuses a list without this type entry.
  working.store(kTypeKey, kZoneType);
  for (const FileRow& r : fileRows()) {
    working.store(r.key, std::to_string(configurationValue(model, *r.setting, r.item)));
  }
}

// Changes the encoding of the caller's list itself. Returns the message to show, or nothing on
// success.
std::optional<std::string> writeConfigurationFile(KeyValueList& working,
                                                  const std::filesystem::path& path) {
  // A configuration file carries no byte-order mark: write in the 8-bit code
  // page unless a line of a restored file needs more.
  working.setEncoding(TextEncoding::Cp1252);
  if (std::optional<std::string> error = saveKeyValueFile(working, path)) {
    return "Cannot create file \"" + printableText(validUtf8(path.string())) + "\". " + *error;
  }
  return std::nullopt;
}

RestoreResult restoreConfiguration(Bus& bus, MainWindowModel& model, KeyValueList& working,
                                   DeviceAddress target, const std::filesystem::path& path) {
  RestoreResult result;
  KeyValueFileResult file = loadKeyValueFile(path);
  if (file.status != ReadStatus::Ok) {
    result.status = RestoreStatus::CannotRead;
    result.message =
        "Cannot open file \"" + printableText(validUtf8(path.string())) + "\". " +
        (file.status == ReadStatus::Missing ? std::string("No such file.") : file.error);
    return result;
  }
  // Reached only after a good read, so a file that cannot be read leaves the old list in place.
  // The type is checked afterwards, so a file of another type has already replaced the list.
  working = std::move(file.list);
  return applyConfiguration(bus, model, working, target);
}

// Each value is checked just before it is sent, not all in advance. A bad row therefore stops the
// restore with the earlier rows already on the device and in the model. A null `only` means all
// rows; otherwise rows whose key it lacks are neither checked nor sent.
RestoreResult applyConfiguration(Bus& bus, MainWindowModel& model, const KeyValueList& working,
                                 DeviceAddress target, const std::vector<std::string>* only) {
  RestoreResult result;
  if (working.lookup(kTypeKey) != kZoneType) {
    result.status = RestoreStatus::NotZoneFile;
    return result;
  }

  // The result keeps the keys and the count of the rows sent before the stop.
  const auto stop = [&](const std::string& key, const std::string& why) {
    result.status = RestoreStatus::Stopped;
    result.message = why + " for " + key + "; restore stopped there";
    return result;
  };

  for (const FileRow& r : fileRows()) {
    if (only && std::find(only->begin(), only->end(), r.key) == only->end()) continue;
    const Setting& s = *r.setting;
    const std::string text = working.lookup(r.key);
    const std::optional<long> number = wholeNumber(text);
    if (!number) return stop(r.key, quoted(text) + " is not a valid integer value");
    const long v = *number;
    const auto outOfRange = [&](long low, long high) {
      return stop(r.key, quoted(text) + " is out of range " + std::to_string(low) + ".." +
                             std::to_string(high));
    };

    int position = 0;
    long sent = v;
    if (s.map == ControlMap::Entry) {
      // Only an entry the list has can be chosen.
      const long last = std::min<long>(s.max, entryCount(model, s.id) - 1);
      if (v < s.min || v > last) return outOfRange(s.min, last);
      position = static_cast<int>(v);
    } else if (s.map == ControlMap::Bar) {
      // The bars keep their own range.
      position = static_cast<int>(std::clamp<long>(v, 0, kBarMaximum));
      // The bus needs the device's value, not the position that the file holds.
      sent = deviceValueOf(s, position);
    } else if (s.isSwitch()) {
      // Sent as the file holds it, which must be a bus value: 100 would go out
      // as "??", a query instead of a setting. The box is checked only by
      // the one text that means "on".
      if (v < 0 || v > 99) return outOfRange(0, 99);
      // For an inverted switch the text "0" checks the box, while 0 is still what goes out.
      position = text == (s.map == ControlMap::InvertedSwitch ? "0" : "1") ? 1 : 0;
    } else {
      if (v < s.min || v > s.max) return outOfRange(s.min, s.max);
      position = static_cast<int>(v);
    }
    // The model takes the position before the exchange and keeps it even when the device does not
    // acknowledge.
    model.setPosition({s.id, r.item}, position);
    const Exchange e = bus.BusTransact(s.addressOn(target), s.parameter, s.channelToSet(r.item),
                                       static_cast<std::uint8_t>(sent));
    // A row without acknowledgement does not stop the restore. It is also listed and counted as
    // sent, so rowsSent counts attempts, not successes.
    if (!e.acknowledged()) result.notAcknowledged.push_back(r.key);
    result.sentKeys.push_back(r.key);
    ++result.rowsSent;
  }
  return result;
}

}  // namespace mlink
