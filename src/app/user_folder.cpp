#include "app/user_folder.h"

#include <system_error>

#include "devices/whole_file.h"
#include "session/settings_file.h"

namespace mlink {

namespace fs = std::filesystem;

std::optional<fs::path> userDataFolder(const char* xdgDataHome, const char* home) {
  if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute()) {
    return fs::path(xdgDataHome) / kUserFolderName;
  }
  if (home != nullptr && fs::path(home).is_absolute()) {
    return fs::path(home) / ".local" / "share" / kUserFolderName;
  }
  return std::nullopt;
}

UserFolder prepareUserFolder(const fs::path& folder, const fs::path& settingsTemplate) {
  UserFolder result{folder, {}, {}};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    result.error = "cannot make the folder " + folder.string() +
                   (ec ? ": " + ec.message() : std::string(": something else has its name"));
    return result;
  }

  const fs::path settings = folder / kSettingsFileName;
  if (fs::exists(fs::symlink_status(settings, ec))) return result;
  if (settingsTemplate.empty()) {
    result.notice = "no demo settings file found to copy into " + folder.string();
    return result;
  }
  const FileContent content = readWholeFile(settingsTemplate);
  if (content.status != ReadStatus::Ok) {
    result.notice = "cannot read " + settingsTemplate.string() + ": " +
                    (content.error.empty() ? std::string("no such file") : content.error);
    return result;
  }
  if (std::optional<std::string> failed = replaceFileAtomically(settings, content.bytes)) {
    result.notice = "cannot write " + settings.string() + ": " + *failed;
  }
  return result;
}

std::optional<fs::path> findDemoSettings(const std::vector<fs::path>& dataFolders) {
  for (const fs::path& data : dataFolders) {
    const fs::path candidate = data / "demo" / kSettingsFileName;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> installedDataFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return std::nullopt;
  return program.parent_path().parent_path() / "share" / kUserFolderName;
}

std::vector<fs::path> demoDataFolders() {
  std::vector<fs::path> folders;
  if (std::optional<fs::path> installed = installedDataFolder()) folders.push_back(*installed);
  folders.emplace_back(MLINK_DATA_DIR);
  return folders;
}

UserFolder openUserFolder(const char* xdgDataHome, const char* home,
                          const std::vector<fs::path>& dataFolders) {
  const std::optional<fs::path> folder = userDataFolder(xdgDataHome, home);
  if (!folder) {
    return {{}, "neither XDG_DATA_HOME nor HOME names an absolute folder", {}};
  }
  return prepareUserFolder(*folder, findDemoSettings(dataFolders).value_or(fs::path()));
}

}  // namespace mlink
