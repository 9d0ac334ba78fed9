/*
 * Saves log text by handing its bytes to replaceFileAtomically and passing on its result.
 */
#include "app/log_file.h"

#include <cstdint>
#include <span>

#include "devices/whole_file.h"

namespace mlink {

std::optional<std::string> saveLogFile(const std::filesystem::path& path, const std::string& text) {
  std::string contents = text;
  // The empty check must come first, as back() on an empty string is undefined.
  if (!contents.empty() && contents.back() != '\n') contents += '\n';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.data());
  return replaceFileAtomically(path, std::span<const std::uint8_t>(bytes, contents.size()));
}

}  // namespace mlink
