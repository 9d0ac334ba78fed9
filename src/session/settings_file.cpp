/*
 * Reads the settings file whole, then decodes it to UTF-8 and splits it into lines.
 */
#include "session/settings_file.h"

#include "devices/text_codec.h"

namespace mlink {

SettingsFile readSettingsFile(const std::filesystem::path& path) {
  FileContent content = readWholeFile(path);
  SettingsFile settings;
  settings.status = content.status;
  settings.error = std::move(content.error);
  // A missing or failed read leaves the lines empty, so no flag can match.
  if (content.status != ReadStatus::Ok) return settings;
  settings.lines = splitLines(decodeText(content.bytes).utf8);
  return settings;
}

}  // namespace mlink
