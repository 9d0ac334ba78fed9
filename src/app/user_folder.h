#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mlink {

// A start from the desktop menu has no working folder of its own (it would
// be the home folder, or /); the window then works in the user's data folder
// instead, so that its settings file and name list have a place that stays.
inline constexpr const char* kUserFolderName = "morvaline-link";

// $XDG_DATA_HOME/morvaline-link, or $HOME/.local/share/morvaline-link when
// XDG_DATA_HOME is unset, empty or not absolute (as the XDG base directory
// rules say). None when neither gives an absolute folder.
std::optional<std::filesystem::path> userDataFolder(const char* xdgDataHome, const char* home);

struct UserFolder {
  std::filesystem::path folder;
  std::string error;   // why the folder cannot be used; empty when it can
  std::string notice;  // something the user should know, the folder is still usable
};

// Makes `folder` (and its parents) when missing and gives it a copy of each
// file of the demo that it has none of: the settings file `settingsTemplate`
// and, from the same folder, the name list and the state texts, so that the
// menu's demo shows the demo's names and texts. Each is written whole under a
// temporary name and renamed; a file the folder has is never touched.
UserFolder prepareUserFolder(const std::filesystem::path& folder,
                             const std::filesystem::path& settingsTemplate);

// The first of `dataFolders` that holds the demo's settings file
// (demo/pelloway.ini).
std::optional<std::filesystem::path> findDemoSettings(
    const std::vector<std::filesystem::path>& dataFolders);

// A build writes this file beside its programs, one line: the source tree's
// data folder, relative to the build folder. It is never installed.
inline constexpr const char* kSourceDataFile = "mlink-source-data";

// Where the data of the program at `program` may be, in this order: the data
// folder of the installation it belongs to (PREFIX/share/morvaline-link for
// PREFIX/bin/morvaline-link, whatever the prefix), then the source tree's
// data folder that a build folder names in kSourceDataFile beside the
// program. Both are found at run time: no path is compiled in, so an
// installed program never reads from the tree it was built in.
std::vector<std::filesystem::path> dataFoldersOf(const std::filesystem::path& program);

// dataFoldersOf this program (/proc/self/exe); none when it cannot be found.
std::vector<std::filesystem::path> demoDataFolders();

// All of the above for one start: the user's data folder from the two
// variables, made and given the demo's settings file when it has none.
UserFolder openUserFolder(const char* xdgDataHome, const char* home,
                          const std::vector<std::filesystem::path>& dataFolders);

}  // namespace mlink
