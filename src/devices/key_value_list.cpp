/*
 * Turns the bytes of a key=value file into text lines and back, and looks up or changes single
 * values in between. Loading decodes and splits the bytes and remembers their encoding. Lookups
 * and changes share one linear search from the top, so they agree on which of two equal keys
 * counts. Saving encodes the lines, replaces the file and only then records the encoding that was
 * used.
 */
#include "devices/key_value_list.h"

#include <algorithm>

namespace mlink {

namespace {

// Changes A to Z alone, so the bytes of a multi-byte UTF-8 character pass unchanged and the locale
// plays no part.
char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

std::optional<std::pair<std::string_view, std::string_view>> splitKeyValue(std::string_view line) {
  // Later "=" signs belong to the value: "a=b=c" gives "a" and "b=c". Both views point into `line`
  // and live no longer than its text.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(line.substr(0, eq), line.substr(eq + 1));
}

KeyValueList KeyValueList::fromBytes(std::span<const std::uint8_t> bytes) {
  DecodedText text = decodeText(bytes);
  KeyValueList list;
  list.lines_ = splitLines(text.utf8);
  list.encoding_ = text.encoding;
  return list;
}

KeyValueList::Encoded KeyValueList::toBytes() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  if (std::optional<std::vector<std::uint8_t>> bytes = encodeText(text, encoding_)) {
    return {std::move(*bytes), encoding_};
  }
  return {encodeText(text, TextEncoding::Utf8Bom).value_or(std::vector<std::uint8_t>{}),
          TextEncoding::Utf8Bom};
}

std::optional<std::size_t> KeyValueList::find(std::string_view key) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto kv = splitKeyValue(lines_[i]);
    if (kv && equalsIgnoringAsciiCase(kv->first, key)) return i;
  }
  return std::nullopt;
}

std::string KeyValueList::lookup(std::string_view key) const {
  const std::optional<std::size_t> i = find(key);
  return i ? std::string(splitKeyValue(lines_[*i])->second) : std::string();
}

void KeyValueList::store(std::string_view key, std::string_view value) {
  // What the list holds is what a write and a read give back: valid UTF-8,
  // one line.
  std::string oneLine = validUtf8(value);
  std::replace_if(
      oneLine.begin(), oneLine.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  if (const std::optional<std::size_t> i = find(key)) {
    std::string& line = lines_[*i];
    // Cuts just after the first "=", which find() has made sure exists, so the key keeps the
    // spelling it has in the list.
    line.resize(line.find('=') + 1);
    line += oneLine;
  } else {
    lines_.push_back(validUtf8(key) + "=" + oneLine);
  }
}

KeyValueFileResult loadKeyValueFile(const std::filesystem::path& path) {
  FileContent content = readWholeFile(path);
  KeyValueFileResult result;
  result.status = content.status;
  result.error = std::move(content.error);
  if (content.status == ReadStatus::Ok) result.list = KeyValueList::fromBytes(content.bytes);
  return result;
}

std::optional<std::string> saveKeyValueFile(KeyValueList& list, const std::filesystem::path& path) {
  const KeyValueList::Encoded encoded = list.toBytes();
  // A failed replacement returns before the encoding changes, so the list still matches the old
  // file.
  if (std::optional<std::string> error = replaceFileAtomically(path, encoded.bytes)) return error;
  list.setEncoding(encoded.encoding);
  return std::nullopt;
}

}  // namespace mlink
