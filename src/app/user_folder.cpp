/*
 * Finds or makes the user's data folder and gives it the demo files it lacks. openUserFolder ties
 * the steps together: userDataFolder picks the place, findDemoSettings searches the given data
 * folders for a template, and prepareUserFolder makes the folder and copies. demoDataFolders
 * supplies such a list, worked out from where the running program lies. Nothing is kept between
 * calls, and failures come back as text in UserFolder.
 */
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
  // is_directory sets ec anew, so the message can tell a system error from a name that something
  // other than a folder has taken.
  if (ec || !fs::is_directory(folder, ec)) {
    result.error = "cannot make the folder " + folder.string() +
                   (ec ? ": " + ec.message() : std::string(": something else has its name"));
    return result;
  }

  if (settingsTemplate.empty()) {
    // symlink_status does not follow a link, so even a dangling link counts as a file the user
    // has. The copy loop tests its targets the same way.
    if (!fs::exists(fs::symlink_status(folder / kSettingsFileName, ec))) {
      result.notice = "no demo settings file found to copy into " + folder.string();
    }
    return result;
  }
  // The settings file must come with the demo; a demo folder without a name
  // list or state texts just gives none.
  const fs::path demo = settingsTemplate.parent_path();
  struct DemoFile {
    fs::path source;
    const char* name;
    bool required;
  };
  const DemoFile files[] = {{settingsTemplate, kSettingsFileName, true},
                            {demo / kDefaultNameListFileName, kDefaultNameListFileName, false},
                            {demo / kStateTextsFileName, kStateTextsFileName, false}};
  for (const auto& [source, name, required] : files) {
    const fs::path target = folder / name;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    const FileContent content = readWholeFile(source);
    if (content.status != ReadStatus::Ok) {
      // A missing optional file is passed over in silence; one that is there but cannot be read
      // gives a notice.
      if (required || fs::exists(fs::symlink_status(source, ec))) {
        result.notice = "cannot read " + source.string() + ": " +
                        (content.error.empty() ? std::string("no such file") : content.error);
      }
      continue;
    }
    if (std::optional<std::string> failed = replaceFileAtomically(target, content.bytes)) {
      result.notice = "cannot write " + target.string() + ": " + *failed;
    }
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

std::vector<fs::path> dataFoldersOf(const fs::path& program) {
  const fs::path bin = program.parent_path();
  std::vector<fs::path> folders{bin.parent_path() / "share" / kUserFolderName};
  const FileContent named = readWholeFile(bin / kSourceDataFile);
  if (named.status == ReadStatus::Ok) {
    std::string line(named.bytes.begin(), named.bytes.end());
    // Without a line end find_first_of gives npos and substr keeps everything. For a program in
    // /src/build, the line ../data becomes /src/data.
    line = line.substr(0, line.find_first_of("\r\n"));
    if (!line.empty()) folders.push_back((bin / line).lexically_normal());
  }
  return folders;
}

std::vector<fs::path> demoDataFolders() {
  std::error_code ec;
  // The link names the program's real place, so a start through a symlink elsewhere still leads to
  // the installation's own folders.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !program.has_parent_path()) return {};
  return dataFoldersOf(program);
}

UserFolder openUserFolder(const char* xdgDataHome, const char* home,
                          const std::vector<fs::path>& dataFolders) {
  const std::optional<fs::path> folder = userDataFolder(xdgDataHome, home);
  if (!folder) {
    return {{}, "neither XDG_DATA_HOME nor HOME names an absolute folder", {}};
  }
  // An empty path stands for no demo found.
  return prepareUserFolder(*folder, findDemoSettings(dataFolders).value_or(fs::path()));
}

}  // namespace mlink
