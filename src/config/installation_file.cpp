/*
 * Turns the JSON text of an installation into an Installation and back again. Reading checks the
 * format name and the version first, then goes through the devices one by one; the first problem
 * found refuses the whole file, so a caller gets either an installation or a problem text. The
 * settings table decides which setting keys are understood and what values they may hold. Fields
 * outside that knowledge are carried along in the "other" members and written after the known
 * ones, so that reading a file and writing it again does not lose them.
 */
#include "config/installation_file.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "config/config_file.h"
#include "devices/text_codec.h"
#include "devices/whole_file.h"
#include "system/json_text.h"

namespace mlink {
namespace {

using Json = nlohmann::ordered_json;

std::string rangeText(int min, int max) {
  return std::to_string(min) + ".." + std::to_string(max);
}

// Reads the fields of the document. The first problem found is kept, with
// the path of its field; every later step does nothing.
class Reader {
 public:
  bool ok() const { return problem.empty(); }
  void fail(const std::string& path, const std::string& what) {
    if (ok()) problem = path + ": " + what;
  }

  // An absent field and one of the wrong type both give none, but only the wrong type records a
  // problem. A caller that needs the field must therefore ask ok() before it reports the field as
  // missing.
  std::optional<std::string> text(const Json& object, const std::string& key,
                                  const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (!it->is_string()) {
      fail(path.empty() ? key : path + "." + key, "must be a text in quotes");
      return std::nullopt;
    }
    return it->get<std::string>();
  }

  std::optional<long long> whole(const Json& value, const std::string& path) {
    if (value.is_number_unsigned()) {
      // Anything this large is out of every range; keep it from wrapping.
      const auto u = value.get<unsigned long long>();
      return u > 1'000'000'000ULL ? 1'000'000'000LL : static_cast<long long>(u);
    }
    // Negative numbers arrive here and are left to the caller's range check. A number written with
    // a fraction, such as 2.0, is a floating-point value to the parser and is refused, even though
    // it is whole.
    if (value.is_number_integer()) return value.get<long long>();
    fail(path, "must be a whole number");
    return std::nullopt;
  }

  // The order of the steps matters: the address gives the type, which decides whether a channel
  // count is needed and which keys are known, and the count must be there before the level keys
  // are checked against it. The device joins `into` only at the very end, so a refused one leaves
  // no half-filled entry behind.
  void device(const Json& v, const std::string& path, Installation& into) {
    if (!v.is_object()) return fail(path, "must be an object { ... }");
    InstalledDevice d;
    const std::optional<std::string> address = text(v, "address", path);
    if (!ok()) return;
    if (!address) return fail(path + ".address", "is missing (such as \"Z0\", \"A1\", \"S5\")");
    const std::optional<DeviceAddress> parsed = deviceAddressOf(*address);
    if (!parsed) {
      return fail(path + ".address", "\"" + printableText(validUtf8(*address)) +
                                         "\" is not a device address such as Z0, A1 or S5");
    }
    d.address = *parsed;
    if (into.find(d.address)) return fail(path + ".address", *address + " is listed twice");
    d.row = text(v, "row", path).value_or(std::string());
    d.name = text(v, "name", path).value_or(std::string());
    if (!ok()) return;

    const DeviceType type = d.address.type;
    const bool channelled = hasChannels(type);
    if (channelled) {
      const auto it = v.find("channels");
      if (it == v.end()) {
        // Only a partial backup may lack it: the read could not tell the count.
        if (!listsChannelsAsIncomplete(v)) return fail(path + ".channels", "is missing (2 or 4)");
        d.channels = kUnknownChannels;
      } else {
        const std::optional<long long> n = whole(*it, path + ".channels");
        if (!n) return;
        if (*n != kTwoChannels && *n != kFourChannels)
          return fail(path + ".channels", "must be 2 or 4");
        d.channels = static_cast<int>(*n);
      }
    }

    const auto settings = v.find("settings");
    if (settings == v.end()) return fail(path + ".settings", "is missing");
    if (!settings->is_object()) return fail(path + ".settings", "must be an object { ... }");
    for (const auto& [key, value] : settings->items()) {
      const std::string at = path + ".settings." + key;
      if (type == DeviceType::SourceController && key == kTypeKey) {
        if (!value.is_string() || value.get<std::string>() != kZoneType) {
          return fail(at, "must be \"Z\"");
        }
        // The type mark is checked but not stored among the settings; deviceJson and
        // configurationOf each put it back themselves.
        continue;
      }
      const std::optional<KeyRange> range = installationKeyRange(type, key);
      if (!range) {
        // A key the table does not have is no error: it is kept with its value, unchecked. For a
        // device that is neither a source controller nor an amplifier, this is where every setting
        // goes.
        appendMember(d.otherSettings, key, value);
        continue;
      }
      const std::optional<long long> n = whole(value, at);
      if (!n) return;
      // Compared as long long, before the value is narrowed to int below, so a large number cannot
      // wrap into the range.
      if (*n < range->min || *n > range->max) {
        return fail(at,
                    std::to_string(*n) + " is out of range " + rangeText(range->min, range->max));
      }
      if (channelled && d.channels != kUnknownChannels) {
        // The last character of an amplifier's key is its channel, counted from 1: "Level3" gives
        // '3' - '0' = 3, which is refused when the amplifier has 2 channels. With an unknown count
        // there is nothing to compare with, and all keys of the table pass.
        const auto channel = static_cast<int>(key.back() - '0');
        if (channel > d.channels)
          return fail(at, "the amplifier has " + std::to_string(d.channels) + " channels");
      }
      d.settings.push_back({key, static_cast<int>(*n)});
    }

    if (const auto it = v.find("incomplete"); it != v.end()) {
      if (!it->is_array()) return fail(path + ".incomplete", "must be a list of setting names");
      for (const Json& key : *it) {
        if (!key.is_string()) return fail(path + ".incomplete", "must be a list of setting names");
        // The names are taken as they stand, without a look at the settings table.
        d.incomplete.push_back(key.get<std::string>());
      }
    }

    for (const auto& [key, value] : v.items()) {
      static constexpr std::array<std::string_view, 6> kKnown = {
          "address", "row", "name", "channels", "settings", "incomplete"};
      // A "channels" field on a device type without channels counts as unknown: it is not
      // interpreted, but is kept and written back like any other foreign field.
      const bool known = std::find(kKnown.begin(), kKnown.end(), key) != kKnown.end() &&
                         (key != "channels" || channelled);
      if (!known) appendMember(d.otherFields, key, value);
    }
    into.devices.push_back(std::move(d));
  }

  std::string problem;

 private:
  // Runs before the "incomplete" list has been checked, so it has to test for an array itself. An
  // entry that is not a text simply does not match here; device() refuses it later.
  static bool listsChannelsAsIncomplete(const Json& device) {
    const auto it = device.find("incomplete");
    return it != device.end() && it->is_array() &&
           std::find(it->begin(), it->end(), Json(kChannelsKey)) != it->end();
  }
};

// Builds an object member by member; a key already there keeps its first
// value. Linear in the members, however many fields of a later program a
// read file brought along.
class ObjectWriter {
 public:
  void add(const std::string& key, Json value) {
    // insert() reports true only for a key not seen before. Asking the set avoids searching the
    // ordered object, which keeps its members in a vector.
    if (written_.insert(key).second) appendMember(object_, key, std::move(value));
  }
  void addAll(const Json& members) {
    for (const auto& [key, value] : members.items()) add(key, value);
  }
  // Moves the object out, so it is the last call on a writer.
  Json take() { return std::move(object_); }

 private:
  Json object_ = Json::object();
  std::unordered_set<std::string> written_;
};

// Known fields are added before the foreign ones because the first value of a key wins: a "Level"
// in both `settings` and `otherSettings` is written with the value from `settings`.
Json deviceJson(const InstalledDevice& d) {
  ObjectWriter j;
  j.add("address", d.address.key());
  j.add("row", validUtf8(d.row));
  j.add("name", validUtf8(d.name));
  // An unknown count is left out rather than written as 0. The reader accepts that only when
  // "incomplete" lists kChannelsKey, so whoever sets kUnknownChannels must list it there, or the
  // file cannot be read back.
  if (hasChannels(d.address.type) && d.channels != kUnknownChannels) j.add("channels", d.channels);
  ObjectWriter settings;
  if (d.address.type == DeviceType::SourceController) settings.add(kTypeKey, kZoneType);
  for (const InstalledSetting& s : d.settings) settings.add(s.key, s.value);
  settings.addAll(d.otherSettings);
  j.add("settings", settings.take());
  if (!d.incomplete.empty()) j.add("incomplete", d.incomplete);
  j.addAll(d.otherFields);
  return j.take();
}

}  // namespace

// The result points into `settings` and is valid only until that vector changes.
const InstalledSetting* InstalledDevice::find(std::string_view key) const {
  const auto it = std::find_if(settings.begin(), settings.end(),
                               [key](const InstalledSetting& s) { return s.key == key; });
  return it == settings.end() ? nullptr : &*it;
}

const InstalledDevice* Installation::find(DeviceAddress address) const {
  const auto it = std::find_if(devices.begin(), devices.end(), [address](const InstalledDevice& d) {
    return d.address == address;
  });
  return it == devices.end() ? nullptr : &*it;
}

// Picks the table rows of the type, sorts them into file order and expands each row into one key
// per item. The keys point at the table's rows instead of copying them, so a result must not
// outlive a change of the table.
std::vector<InstallationKey> installationKeys(DeviceType deviceType, int channels) {
  std::vector<const Setting*> rows;
  for (const Setting& s : settingsTable()) {
    // A source controller's keys are those of its configuration file.
    if (s.deviceType != deviceType) continue;
    // A negative fileOrder keeps a row out of the file, except for an amplifier, whose rows are
    // all taken.
    if (deviceType == DeviceType::Amplifier || s.fileOrder >= 0) rows.push_back(&s);
  }
  // Stable, so that rows with the same fileOrder stay in table order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Setting* a, const Setting* b) { return a->fileOrder < b->fileOrder; });
  std::vector<InstallationKey> keys;
  for (const Setting* s : rows) {
    std::size_t items = s->items();
    // With 2 channels a row of four items gives items 0 and 1 only; an unknown count (0) gives
    // none. max() keeps a negative count from turning into a huge unsigned one.
    if (s->hasChannels()) items = std::min(items, static_cast<std::size_t>(std::max(channels, 0)));
    for (std::size_t item = 0; item < items; ++item) keys.push_back({s, item, s->keyOf(item)});
  }
  return keys;
}

std::optional<KeyRange> installationKeyRange(DeviceType deviceType, std::string_view key) {
  if (deviceType != DeviceType::SourceController && deviceType != DeviceType::Amplifier)
    return std::nullopt;
  // Asks for the keys of a four-channel amplifier, the default. Whether a channel exists on the
  // device at hand is for the caller to check.
  for (const InstallationKey& k : installationKeys(deviceType)) {
    if (k.key == key) return KeyRange{k.setting->min, k.setting->max};
  }
  return std::nullopt;
}

InstallationRead parseInstallation(std::string_view text) {
  InstallationRead read;
  JsonRead<Json> json = readJsonText<Json>(text);
  if (!json.document) {
    read.problem = json.problem.text();
    return read;
  }
  Json& doc = *json.document;

  const auto format = doc.is_object() ? doc.find("format") : doc.end();
  if (!doc.is_object() || format == doc.end() || !format->is_string() ||
      format->get<std::string>() != kInstallationFormat) {
    read.problem =
        "not an installation file (\"format\" is not \"" + std::string(kInstallationFormat) + "\")";
    return read;
  }
  const auto version = doc.find("version");
  // The parser keeps a number without a sign as unsigned, one with a minus
  // sign as signed.
  if (version == doc.end() || !version->is_number_unsigned() ||
      version->get<unsigned long long>() < 1) {
    read.problem = "\"version\" must be a whole number from 1";
    return read;
  }
  // Compared at full width: narrowed to a 32-bit int, a version of 4294967297 would become 1 and
  // pass.
  if (version->get<unsigned long long>() > static_cast<unsigned long long>(kInstallationVersion)) {
    read.problem = "version " + version->dump() + " is newer than this program reads (" +
                   std::to_string(kInstallationVersion) + "); a later Morvaline Link wrote it";
    return read;
  }

  Reader reader;
  Installation installation;
  installation.saved = reader.text(doc, "saved", "").value_or(std::string());
  if (const auto partial = doc.find("partial"); partial != doc.end()) {
    if (partial->is_boolean()) {
      installation.partial = partial->get<bool>();
    } else {
      reader.fail("partial", "must be true or false");
    }
  }
  const auto devices = doc.find("devices");
  if (devices == doc.end() || !devices->is_array()) {
    reader.fail("devices", "must be a list [ ... ]");
  } else {
    // Stops at the first device with a problem. The index in the path counts from 0, so the second
    // device is reported as "devices[1]".
    for (std::size_t i = 0; i < devices->size() && reader.ok(); ++i) {
      reader.device((*devices)[i], "devices[" + std::to_string(i) + "]", installation);
    }
  }
  if (!reader.ok()) {
    // The problem can quote keys and values of the file, so it is made printable before it is
    // shown.
    read.problem = printableText(validUtf8(reader.problem));
    return read;
  }
  // Comes last because it moves the values out of the document.
  for (auto& [key, value] : doc.items()) {
    if (key != "format" && key != "version" && key != "saved" && key != "partial" &&
        key != "devices") {
      appendMember(installation.otherFields, key, std::move(value));
    }
  }
  read.installation = std::move(installation);
  return read;
}

InstallationRead readInstallationFile(const std::filesystem::path& path) {
  const std::string name = printableText(validUtf8(path.string()));
  InstallationRead read;
  const FileContent content = readWholeFile(path);
  if (content.status != ReadStatus::Ok) {
    read.problem =
        name + ": " +
        (content.status == ReadStatus::Missing ? std::string("no such file") : content.error);
    return read;
  }
  read = parseInstallation(
      std::string_view(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()));
  if (!read.installation) read.problem = name + ": " + read.problem;
  return read;
}

std::string installationText(const Installation& installation) {
  ObjectWriter doc;
  doc.add("format", kInstallationFormat);
  doc.add("version", kInstallationVersion);
  doc.add("saved", installation.saved);
  if (installation.partial) doc.add("partial", true);
  Json devices = Json::array();
  for (const InstalledDevice& d : installation.devices) devices.push_back(deviceJson(d));
  doc.add("devices", std::move(devices));
  doc.addAll(installation.otherFields);
  // Indents by two spaces and leaves non-ASCII characters as UTF-8. With the replace handler an
  // invalid byte becomes a replacement character; the default handler would throw.
  return doc.take().dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<std::string> writeInstallationFile(const Installation& installation,
                                                 const std::filesystem::path& path) {
  const std::string text = installationText(installation);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (std::optional<std::string> error =
          replaceFileAtomically(path, std::span<const std::uint8_t>(bytes, text.size()))) {
    return "Cannot create file \"" + printableText(validUtf8(path.string())) + "\". " + *error;
  }
  return std::nullopt;
}

// Only the settings with a value go into the list: keys named in `incomplete` and those in
// `otherSettings` are absent from it.
KeyValueList configurationOf(const InstalledDevice& device) {
  KeyValueList list;
  list.store(kTypeKey, kZoneType);
  for (const InstalledSetting& s : device.settings) list.store(s.key, std::to_string(s.value));
  return list;
}

std::filesystem::path partialBackupPath(const std::filesystem::path& path) {
  std::filesystem::path partial = path;
  // Only the last extension is split off: "a.b.json" becomes "a.b.partial.json", and "site"
  // becomes "site.partial". The directory stays the same.
  partial.replace_filename(path.stem().string() + ".partial" + path.extension().string());
  return partial;
}

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, where gmtime would use one shared by all threads.
  gmtime_r(&t, &utc);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

}  // namespace mlink
