// The working folder of a start from the desktop menu: where it is, how its
// first start gets the demo's files, and that a user's own file is never
// replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/user_folder.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// One row of the table: the two variables as raw pointers, so that an unset variable (nullptr) and
// an empty one ("") stay separate cases. An expected value of nullopt means that no folder can be
// derived.
struct FolderCase {
  const char* name;
  const char* xdgDataHome;
  const char* home;
  std::optional<fs::path> expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FolderCase. A failing case is then reported by its name.
void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.name;
}

class UserDataFolderTest : public ::testing::TestWithParam<FolderCase> {};

// The values go in as arguments, so no case has to change the environment of the test process.
TEST_P(UserDataFolderTest, FollowsTheXdgBaseDirectoryRules) {
  const FolderCase& c = GetParam();
  EXPECT_EQ(userDataFolder(c.xdgDataHome, c.home), c.expected);
}

// Each case's name also becomes the suffix of its test name, so it must be unique and free of
// spaces and punctuation. A relative value counts as unset: "data" falls through to
// /home/u/.local/share, while a relative "home/u" has nothing left to fall back on and gives
// nullopt.
INSTANTIATE_TEST_SUITE_P(
    Variables, UserDataFolderTest,
    ::testing::Values(FolderCase{"XdgDataHomeWins", "/data/u", "/home/u",
                                 fs::path("/data/u/morvaline-link")},
                      FolderCase{"WithoutXdgDataHome", nullptr, "/home/u",
                                 fs::path("/home/u/.local/share/morvaline-link")},
                      FolderCase{"EmptyXdgDataHome", "", "/home/u",
                                 fs::path("/home/u/.local/share/morvaline-link")},
                      FolderCase{"RelativeXdgDataHomeIsIgnored", "data", "/home/u",
                                 fs::path("/home/u/.local/share/morvaline-link")},
                      FolderCase{"XdgDataHomeWithoutHome", "/data/u", nullptr,
                                 fs::path("/data/u/morvaline-link")},
                      FolderCase{"NeitherVariable", nullptr, nullptr, std::nullopt},
                      FolderCase{"RelativeHome", nullptr, "home/u", std::nullopt}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// googletest builds a new fixture for each test, so no test sees another's files. The paths are
// initialized from `dir` and from each other, so the order of these members matters.
class UserFolderTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path data = dir / "share";
  fs::path demoSettings = data / "demo" / "pelloway.ini";
  // SetUp leaves this folder unmade, so a test that needs an earlier start's folder has to write
  // into it first.
  fs::path folder = dir / "xdg" / "morvaline-link";
  void SetUp() override {
    writeFile(demoSettings, "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
    writeFile(data / "demo" / "devnames.lst", "Z0=Hall\r\n");
    writeFile(data / "demo" / "states.txt", "00=Ready\r\n");
  }
};

TEST_F(UserFolderTest, FirstStartMakesTheFolderWithTheDemosFiles) {
  // An absolute XDG_DATA_HOME wins, so the HOME given here must play no part. The temporary path
  // behind c_str() lives until the call has returned.
  const UserFolder made = openUserFolder((dir / "xdg").c_str(), "/nonexistent", {data});
  EXPECT_EQ(made.error, "");
  EXPECT_EQ(made.notice, "");
  EXPECT_EQ(made.folder, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(readFile(folder / "pelloway.ini"), "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  EXPECT_EQ(readFile(folder / "devnames.lst"), "Z0=Hall\r\n");
  EXPECT_EQ(readFile(folder / "states.txt"), "00=Ready\r\n");
  // Written under a temporary name and renamed: nothing else is left there.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

// A folder of an earlier start keeps every file it has and gets only the
// demo's files it lacks.
TEST_F(UserFolderTest, TheUsersOwnFilesStay) {
  // Both files differ from the demo's in content, so an overwrite would show. Only states.txt is
  // lacking, and it is the one file that the start should add.
  writeFile(folder / "pelloway.ini", "ALLOW_UPDATE\n");
  writeFile(folder / "devnames.lst", "Z0=Lobby\r\n");
  const UserFolder opened = openUserFolder((dir / "xdg").c_str(), nullptr, {data});
  EXPECT_EQ(opened.error, "");
  EXPECT_EQ(opened.notice, "");
  EXPECT_EQ(readFile(folder / "pelloway.ini"), "ALLOW_UPDATE\n");
  EXPECT_EQ(readFile(folder / "devnames.lst"), "Z0=Lobby\r\n");
  EXPECT_EQ(readFile(folder / "states.txt"), "00=Ready\r\n");
}

// Only the settings file is required of a demo; the absence of the other two is not even worth a
// notice.
TEST_F(UserFolderTest, ADemoWithoutNamesOrTextsGivesTheSettingsFileAlone) {
  fs::remove(data / "demo" / "devnames.lst");
  fs::remove(data / "demo" / "states.txt");
  const UserFolder made = openUserFolder((dir / "xdg").c_str(), nullptr, {data});
  EXPECT_EQ(made.error, "");
  EXPECT_EQ(made.notice, "");
  EXPECT_EQ(readFile(folder / "pelloway.ini"), "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  EXPECT_FALSE(fs::exists(folder / "devnames.lst"));
  EXPECT_FALSE(fs::exists(folder / "states.txt"));
}

TEST_F(UserFolderTest, TheFirstDataFolderThatHasTheDemoSettingsIsTaken) {
  const fs::path missing = dir / "installed" / "share";
  EXPECT_EQ(findDemoSettings({missing, data}), demoSettings);
  // The same list now gives the other answer: the order decides, and a folder counts only once it
  // holds demo/pelloway.ini.
  writeFile(missing / "demo" / "pelloway.ini", "ALLOW_CONFIG\n");
  EXPECT_EQ(findDemoSettings({missing, data}), missing / "demo" / "pelloway.ini");
  EXPECT_EQ(findDemoSettings({dir / "nowhere"}), std::nullopt);
}

TEST_F(UserFolderTest, WithoutDemoSettingsTheFolderIsStillMadeAndTheUserIsTold) {
  const UserFolder made = openUserFolder((dir / "xdg").c_str(), nullptr, {dir / "nowhere"});
  // Missing demo settings give a notice and not an error, because the folder itself is usable.
  EXPECT_EQ(made.error, "");
  EXPECT_NE(made.notice.find(folder.string()), std::string::npos) << made.notice;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder / "pelloway.ini"));
}

TEST_F(UserFolderTest, AFileInTheFoldersPlaceIsAnError) {
  // A regular file now holds the very path that the folder needs; the last check shows that it is
  // neither removed nor overwritten.
  writeFile(folder, "not a folder");
  const UserFolder made = openUserFolder((dir / "xdg").c_str(), nullptr, {data});
  EXPECT_NE(made.error.find(folder.string()), std::string::npos) << made.error;
  EXPECT_EQ(readFile(folder), "not a folder");
}

TEST_F(UserFolderTest, AFolderThatCannotBeMadeIsAnError) {
  // Here the obstacle is one level higher: the parent is a file, so nothing can be made beneath
  // it.
  writeFile(dir / "file", "XDG_DATA_HOME names a file");
  const UserFolder made = openUserFolder((dir / "file").c_str(), nullptr, {data});
  EXPECT_NE(made.error.find("cannot make the folder"), std::string::npos) << made.error;
}

// Where a program looks for its data is found from where it is, never from
// a path compiled into it.
TEST(DataFoldersTest, AnInstalledProgramLooksUnderItsOwnPrefix) {
  TempDir dir;
  const fs::path prefix = dir / "opt" / "ml";
  // An empty file will do, since the folders are worked out from the program's path and not from
  // its content.
  writeFile(prefix / "bin" / "morvaline-link", "");
  writeFile(prefix / "share" / "morvaline-link" / "demo" / "pelloway.ini", "ALLOW_CONFIG\n");
  const std::vector<fs::path> folders = dataFoldersOf(prefix / "bin" / "morvaline-link");
  EXPECT_EQ(folders, std::vector<fs::path>{prefix / "share" / "morvaline-link"});
  EXPECT_EQ(findDemoSettings(folders),
            prefix / "share" / "morvaline-link" / "demo" / "pelloway.ini");
}

TEST(DataFoldersTest, AProgramInItsBuildFolderFindsTheSourceTreeThatTheBuildNamed) {
  TempDir dir;
  const fs::path build = dir / "src" / "build" / "default";
  writeFile(build / "morvaline-link", "");
  // The relative path counts from the folder that holds this file: src/build/default/../../data is
  // src/data. The newline at the end is not part of the path.
  writeFile(build / kSourceDataFile, "../../data\n");
  writeFile(dir / "src" / "data" / "demo" / "pelloway.ini", "ALLOW_UPDATE\n");
  const std::vector<fs::path> folders = dataFoldersOf(build / "morvaline-link");
  // The folder for an installed program comes first, although it doesn't exist here: the list
  // holds candidates, and findDemoSettings passes over the first to reach the source tree.
  EXPECT_EQ(folders, (std::vector<fs::path>{dir / "src" / "build" / "share" / "morvaline-link",
                                            dir / "src" / "data"}));
  EXPECT_EQ(findDemoSettings(folders), dir / "src" / "data" / "demo" / "pelloway.ini");
}

// The file that this build wrote beside its programs leads to this source tree.
TEST(DataFoldersTest, ThisBuildNamesItsSourceTree) {
  const std::optional<fs::path> found =
      findDemoSettings(dataFoldersOf(fs::path(mlink::test::binaryDir()) / "morvaline-link"));
  // Has to be an ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(found.has_value());
  // Compares the files themselves and not the spelling of their paths, which may differ by ".."
  // parts or symbolic links.
  EXPECT_TRUE(
      fs::equivalent(*found, fs::path(mlink::test::sourceDir()) / "data" / "demo" / "pelloway.ini"))
      << *found;
}

TEST(UserFolderNoVariablesTest, NeitherVariableIsAnError) {
  // With both variables unset there is no folder to make, so the error is about the variables and
  // the empty list of data folders goes unmentioned.
  const UserFolder made = openUserFolder(nullptr, nullptr, {});
  EXPECT_EQ(made.error, "neither XDG_DATA_HOME nor HOME names an absolute folder");
}

}  // namespace
}  // namespace mlink
