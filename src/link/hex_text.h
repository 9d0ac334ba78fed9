#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mlink {

// Bytes as text for people: the one place that spells hexadecimal digits.

// Two upper-case hexadecimal digits, "0A".
void appendHexByte(std::string& text, std::uint8_t byte);
std::string hexByte(std::uint8_t byte);

// Every byte as two digits, separated by one space: "7E 0A 02".
std::string hexBytes(std::span<const std::uint8_t> bytes);

// Bytes from the bus as log text. Printable ASCII stands as it is; every other
// byte (control characters, 0x7F and above) is shown as \xNN, so a stray CR or
// LF can never split a log line or forge one.
void appendLogByte(std::string& line, std::uint8_t byte);
void appendLogBytes(std::string& line, std::span<const std::uint8_t> bytes);

// Text that should be UTF-8 but comes from a file or a device (a history
// written by someone else, a list in another encoding) as UTF-8 for the
// writers that need it (JSON, the metrics): every well-formed UTF-8
// sequence stands as it is, every other byte is shown as \xNN.
std::string utf8Text(std::string_view text);
// The same for a text that is to stand on one line (a log line, an error
// that quotes a file): control characters too are shown as \xNN, so the
// text can neither split the line nor move a terminal's cursor.
std::string oneLineText(std::string_view text);
// Whether the text is well-formed UTF-8 already.
bool isUtf8(std::string_view text);

}  // namespace mlink
