#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "devices/whole_file.h"

namespace mlink {

inline constexpr const char* kSettingsFileName = "pelloway.ini";
inline constexpr const char* kDefaultNameListFileName = "devnames.lst";
inline constexpr const char* kStateTextsFileName = "states.txt";

// The lines of the settings file, which enable the optional functions. A line
// counts only when it equals a flag whole, letter case included.
struct SettingsFile {
  ReadStatus status = ReadStatus::Missing;
  std::vector<std::string> lines;  // as the log shows them
  std::string error;
};

SettingsFile readSettingsFile(const std::filesystem::path& path);

inline constexpr const char* kAllowConfig = "ALLOW_CONFIG";
inline constexpr const char* kAllowUpdate = "ALLOW_UPDATE";
inline constexpr const char* kUseProjects = "USE_PROJECTS";

}  // namespace mlink
