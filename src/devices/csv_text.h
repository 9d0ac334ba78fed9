#pragma once

#include <string>
#include <string_view>

namespace mlink {

// One field of a comma-separated line, quoted as RFC 4180 asks when it holds
// a comma, a quote or a line break (a quote inside is doubled).
inline std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace mlink
