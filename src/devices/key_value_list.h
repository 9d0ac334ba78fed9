#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/text_codec.h"
#include "devices/whole_file.h"

namespace mlink {

// An ordered list of text lines of the form key=value, as the device name
// list and the status text list are kept. The key is the text before the
// first "="; a line without "=" stays in its place and matches no key; of two
// lines with the same key the first one counts. Keys compare without regard
// to the case of ASCII letters.
class KeyValueList {
 public:
  static KeyValueList fromBytes(std::span<const std::uint8_t> bytes);

  // The whole list as file bytes in its encoding, every line ended by CR LF.
  // A list in the 8-bit code page that holds a character the code page lacks
  // is encoded as UTF-8 with a byte-order mark instead, so no name is lost;
  // `encoding` tells which one was used.
  struct Encoded {
    std::vector<std::uint8_t> bytes;
    TextEncoding encoding;
  };
  Encoded toBytes() const;

  // The value of the first line with this key, or an empty text.
  std::string lookup(std::string_view key) const;
  // Sets the value of the first line with this key, or adds key=value at the
  // end. Line breaks in the value become spaces (a value is one line) and
  // invalid UTF-8 becomes U+FFFD.
  void store(std::string_view key, std::string_view value);

  const std::vector<std::string>& lines() const { return lines_; }
  TextEncoding encoding() const { return encoding_; }
  void setEncoding(TextEncoding encoding) { encoding_ = encoding; }

 private:
  std::optional<std::size_t> find(std::string_view key) const;

  std::vector<std::string> lines_;
  TextEncoding encoding_ = TextEncoding::Cp1252;
};

// Key and value of one line; none for a line without "=".
std::optional<std::pair<std::string_view, std::string_view>> splitKeyValue(std::string_view line);

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Loading and saving a list file. Saving keeps the encoding the file was read
// in (or switches to UTF-8 as toBytes says) and replaces the file atomically.
struct KeyValueFileResult {
  ReadStatus status = ReadStatus::Missing;
  KeyValueList list;
  std::string error;
};
KeyValueFileResult loadKeyValueFile(const std::filesystem::path& path);
std::optional<std::string> saveKeyValueFile(KeyValueList& list, const std::filesystem::path& path);

}  // namespace mlink
