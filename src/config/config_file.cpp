#include "config/config_file.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "control/source_labels.h"

namespace mlink {
namespace {

enum class Row : std::uint8_t {
  Source, Level, Mic, Pgm, Mute, Label1, Label2, Label3, Label4, Label5,
  ZBacklight, ZIr, ZPage, RBacklight, RIr,
};

struct RowKey {
  Row row;
  const char* key;
};

constexpr const char* kTypeKey = "Type";
constexpr const char* kZoneType = "Z";

// The rows after "Type", in the order of a save into an empty list and of a
// restore.
constexpr std::array<RowKey, 15> kRows = {{
    {Row::Source, "Source"},      {Row::Level, "Level"},   {Row::Mic, "Mic"},
    {Row::Pgm, "Pgm"},            {Row::Mute, "Mute"},     {Row::Label1, "Label1"},
    {Row::Label2, "Label2"},      {Row::Label3, "Label3"}, {Row::Label4, "Label4"},
    {Row::Label5, "Label5"},      {Row::ZBacklight, "Z-Backlight"},
    {Row::ZIr, "Z-IR"},           {Row::ZPage, "Z-Page"},  {Row::RBacklight, "R-Backlight"},
    {Row::RIr, "R-IR"},
}};

int labelIndex(Row row) { return static_cast<int>(row) - static_cast<int>(Row::Label1); }

std::string valueOf(const MainWindowModel& m, Row row) {
  const SourcePanel& s = m.source;
  const ConfigDialogModel& d = m.config;
  switch (row) {
    case Row::Source: return std::to_string(s.sourceIndex);
    case Row::Level: return std::to_string(s.level);
    case Row::Mic: return std::to_string(s.mic);
    case Row::Pgm: return std::to_string(s.pgm);
    case Row::Mute: return s.mute ? "0" : "1";
    case Row::ZBacklight: return std::to_string(d.backlight);
    case Row::ZIr: return d.irEnabled ? "1" : "0";
    case Row::ZPage: return d.pagingEnabled ? "1" : "0";
    case Row::RBacklight: return std::to_string(d.remoteBacklight);
    case Row::RIr: return d.remoteIrEnabled ? "1" : "0";
    default: return std::to_string(d.labels[static_cast<std::size_t>(labelIndex(row))]);
  }
}

// A whole decimal number, optionally signed, and nothing else.
std::optional<long> wholeNumber(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string quoted(const std::string& text) { return "'" + printableText(validUtf8(text)) + "'"; }

}  // namespace

void setConfigurationKeys(const MainWindowModel& model, KeyValueList& working) {
  working.store(kTypeKey, kZoneType);
  for (const RowKey& r : kRows) working.store(r.key, valueOf(model, r.row));
}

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
    result.message = "Cannot open file \"" + printableText(validUtf8(path.string())) + "\". " +
                     (file.status == ReadStatus::Missing ? std::string("No such file.") : file.error);
    return result;
  }
  working = std::move(file.list);
  return applyConfiguration(bus, model, working, target);
}

RestoreResult applyConfiguration(Bus& bus, MainWindowModel& model, const KeyValueList& working,
                                 DeviceAddress target) {
  RestoreResult result;
  if (working.lookup(kTypeKey) != kZoneType) {
    result.status = RestoreStatus::NotZoneFile;
    return result;
  }

  const char t = target.type;
  const char i = target.index;
  SourcePanel& s = model.source;
  ConfigDialogModel& d = model.config;
  const auto stop = [&](const char* key, const std::string& why) {
    result.status = RestoreStatus::Stopped;
    result.message = why + " for " + key + "; restore stopped there";
    return result;
  };
  const auto send = [&](char type, char parameter, char channel, long value) {
    bus.BusTransact(type, i, parameter, channel, static_cast<std::uint8_t>(value));
    ++result.rowsSent;
  };

  for (const RowKey& r : kRows) {
    const std::string text = working.lookup(r.key);
    const std::optional<long> number = wholeNumber(text);
    if (!number) return stop(r.key, quoted(text) + " is not a valid integer value");
    const long v = *number;
    const auto outOfRange = [&](long low, long high) {
      return stop(r.key, quoted(text) + " is out of range " + std::to_string(low) + ".." +
                             std::to_string(high));
    };
    // Values sent as the file holds them must be bus values: 100 would go out
    // as "??", a query instead of a setting.
    const bool busValue = v >= 0 && v <= 99;

    switch (r.row) {
      case Row::Source: {
        const long last = static_cast<long>(s.sourceEntries.size()) - 1;
        if (v < 0 || v > last) return outOfRange(0, last);
        s.sourceIndex = static_cast<int>(v);
        send(t, 'S', 'A', v);
        break;
      }
      case Row::Level:
      case Row::Mic:
      case Row::Pgm: {
        // The bars keep their own range.
        const int position = static_cast<int>(std::clamp<long>(v, 0, kBarMaximum));
        if (r.row == Row::Level) s.level = position;
        if (r.row == Row::Mic) s.mic = position;
        if (r.row == Row::Pgm) s.pgm = position;
        send(t, r.row == Row::Level ? 'L' : 'M', r.row == Row::Level ? 'A' : (r.row == Row::Mic ? '1' : '2'),
             kBarMaximum - position);
        break;
      }
      case Row::Mute:
        if (!busValue) return outOfRange(0, 99);
        s.mute = text == "0";
        send(t, 'K', 'A', v);
        break;
      case Row::ZBacklight:
      case Row::RBacklight:
        if (v < kBacklightMinimum || v > kBacklightMaximum) {
          return outOfRange(kBacklightMinimum, kBacklightMaximum);
        }
        if (r.row == Row::ZBacklight) {
          d.backlight = static_cast<int>(v);
          send(t, 'C', '1', v);
        } else {
          d.remoteBacklight = static_cast<int>(v);
          send('R', 'C', '1', v);
        }
        break;
      case Row::ZIr:
      case Row::ZPage:
      case Row::RIr:
        if (!busValue) return outOfRange(0, 99);
        if (r.row == Row::ZIr) {
          d.irEnabled = text == "1";
          send(t, 'C', '2', v);
        } else if (r.row == Row::ZPage) {
          d.pagingEnabled = text == "1";
          send(t, 'C', '3', v);
        } else {
          d.remoteIrEnabled = text == "1";
          send('R', 'C', '2', v);
        }
        break;
      default: {
        const int n = labelIndex(r.row);
        if (v < 0 || v >= static_cast<long>(kSourceLabelCount)) {
          return outOfRange(0, static_cast<long>(kSourceLabelCount) - 1);
        }
        d.labels[static_cast<std::size_t>(n)] = static_cast<int>(v);
        send(t, 'T', static_cast<char>('1' + n), v);
        break;
      }
    }
  }
  return result;
}

}  // namespace mlink
