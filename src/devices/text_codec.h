#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mlink {

// How a text file is stored on disk. Inside the program text is UTF-8.
enum class TextEncoding : std::uint8_t {
  Cp1252,      // no byte-order mark: the 8-bit code page (Windows-1252)
  Utf8Bom,     // EF BB BF
  Utf16LeBom,  // FF FE
  Utf16BeBom,  // FE FF
};

struct DecodedText {
  std::string utf8;
  TextEncoding encoding = TextEncoding::Cp1252;
};

// Picks the encoding by the byte-order mark and decodes to UTF-8. Never fails:
// a byte sequence that is not valid in the file's encoding becomes U+FFFD.
DecodedText decodeText(std::span<const std::uint8_t> bytes);

// The file bytes, byte-order mark included; none when the encoding cannot
// hold a character of the text (only possible for Cp1252).
std::optional<std::vector<std::uint8_t>> encodeText(std::string_view utf8, TextEncoding encoding);

// Lines ended by CR, LF or CR LF; a line break after the last line adds no
// line, an empty text has none.
std::vector<std::string> splitLines(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

// The code points of a UTF-8 text (invalid bytes as U+FFFD).
std::u32string codePoints(std::string_view utf8);

// Makes a text safe to print as one log line or one field: control characters
// (C0, DEL, C1, the Unicode line and paragraph separators) become \xNN or
// \u{NNNN}, so a file can neither split a line nor send escape sequences to a
// terminal. Expects valid UTF-8, as decodeText produces.
std::string printableText(std::string_view utf8);

}  // namespace mlink
