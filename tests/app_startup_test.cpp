// Window creation, the start-up search on the virtual clock, the settings
// file and closing the window, through the BusSession that the window and mlink use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "session/settings_file.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;
using Times = std::vector<std::int64_t>;

TEST(StartUpTest, GivesUpAfterFiveAttemptsTwoSecondsApart) {
  test::AppFixture f;
  f.link.setStatus(ScriptedLink::Op::Open, ft::kDeviceNotFound);
  f.create();
  f.runStartUp();
  EXPECT_EQ(f.log.lines, Lines(5, "no Interface found"));
  // The first attempt comes 500 ms after creation and each later one 2000 ms after the one before,
  // so the fifth is at 500 + 4 * 2000 = 8500. An open that fails takes no virtual time, which
  // keeps the steps exact.
  EXPECT_EQ(f.log.times, (Times{500, 2500, 4500, 6500, 8500}));
  EXPECT_FALSE(f.timers.running(TimerId::StartUp));
  EXPECT_FALSE(f.timers.running(TimerId::Com));
  EXPECT_EQ(f.app->adapter().kind(), InterfaceKind::NoInterface);
}

TEST(StartUpTest, AnInterfaceFoundAtTheThirdAttemptStartsThePollTimer) {
  test::AppFixture f;
  f.link.setStatus(ScriptedLink::Op::Open, ft::kDeviceNotFound);
  BusSession& app = f.create();
  // Shown beforehand so that the first attempt already has a dialog to hide.
  app.showConfigDialog(true);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt == 3) f.link.setStatus(ScriptedLink::Op::Open, ft::kOk);
    // The timers are stepped by hand instead of with runStartUp(), because the link's answer has
    // to change between the second and the third attempt.
    const std::optional<TimerId> fired = f.timers.waitForNext(60'000);
    ASSERT_EQ(fired, TimerId::StartUp);
    app.onTimer(*fired);
    EXPECT_FALSE(app.model().config.visible);  // every attempt hides the dialog
  }
  EXPECT_EQ(f.log.lines, (Lines{"no Interface found", "no Interface found",
                                "Open Pelloway interface initialized"}));
  // The third attempt starts at 4.5 s; telling the adapter kind costs one
  // read time-out of the identify request.
  EXPECT_EQ(f.log.times, (Times{500, 2500, 4550}));
  EXPECT_FALSE(f.timers.running(TimerId::StartUp));
  // The first poll is due 100 ms after the interface was found, counted from the end of the
  // detection at 4550 and not from its start at 4500.
  EXPECT_EQ(f.timers.dueAt(TimerId::Com), 4550 + 100);
  EXPECT_EQ(app.adapter().kind(), InterfaceKind::SerialAdapter);
}

TEST(StartUpTest, AnIncompatibleInterfaceEndsTheSearchAtOnce) {
  test::AppFixture f;
  // The end mark is written on its own as a single byte, so the reply is fed only once the whole
  // identify request is out.
  f.link.onWrite = [&f](std::span<const std::uint8_t> bytes) {
    if (bytes.size() == 1 && bytes[0] == kPacketEnd) {
      // The six bytes between the four-byte header and the end mark are logged from last to first:
      // 'B' is 42, then 05, and after the dash 04 03 02 01.
      f.link.feed(std::vector<std::uint8_t>{0x7E, 0x0A, 0x06, 0x00, 1, 2, 3, 4, 5, 'B', 0xE7});
    }
  };
  f.create();
  f.runStartUp();
  EXPECT_EQ(f.log.lines, (Lines{"detected interface is not compatible - sorry...",
                                "   SN: 42 05 - 04 03 02 01"}));
  // Unlike a search that found nothing, this one leaves the poll timer running, although the kind
  // stays NoInterface.
  EXPECT_TRUE(f.timers.running(TimerId::Com));
  EXPECT_EQ(f.app->adapter().kind(), InterfaceKind::NoInterface);
}

TEST(StartUpTest, TheSettingsFileIsShownFirstAndOnlyWholeFlagsCount) {
  struct Case {
    const char* file;  // nullptr: no settings file
    Lines shown;
    bool config;
    bool update;
  };
  // A flag counts only if its line matches exactly: a space before or after it, lower case or a
  // leading # leaves it off, yet the line is still shown. A lone \n or the end of the file also
  // ends a line, a UTF-8 byte order mark is dropped, and a control byte is shown as escaped text.
  // The mark stands in a literal of its own because the A of ALLOW would otherwise be read as a
  // further hex digit of \xBF.
  const Case cases[] = {
      {nullptr, {}, false, false},
      {"ALLOW_UPDATE\r\n", {"ALLOW_UPDATE"}, false, true},
      {"ALLOW_CONFIG\nALLOW_UPDATE", {"ALLOW_CONFIG", "ALLOW_UPDATE"}, true, true},
      {"ALLOW_CONFIG \r\nallow_config\r\n ALLOW_UPDATE\r\n# ALLOW_UPDATE\r\n",
       {"ALLOW_CONFIG ", "allow_config", " ALLOW_UPDATE", "# ALLOW_UPDATE"},
       false,
       false},
      {"\xEF\xBB\xBF"
       "ALLOW_CONFIG\r\n",
       {"ALLOW_CONFIG"},
       true,
       false},
      {"\x1B[2J\r\n", {"\\x1B[2J"}, false, false},
  };
  for (const Case& c : cases) {
    test::AppFixture f;
    if (c.file) test::writeFile(f.dir / "pelloway.ini", c.file);
    BusSession& app = f.create();
    f.runStartUp();
    Lines expected = c.shown;
    // The settings lines are logged while the window is created, before the first attempt at 500
    // ms, so the interface line comes last.
    expected.push_back("Open Pelloway interface initialized");
    EXPECT_EQ(f.log.lines, expected) << (c.file ? c.file : "(none)");
    EXPECT_EQ(app.model().configButtonsVisible, c.config) << (c.file ? c.file : "(none)");
    EXPECT_EQ(app.model().updatePageVisible, c.update) << (c.file ? c.file : "(none)");
    EXPECT_TRUE(f.dialogs.asked.empty());
  }
}

TEST(StartUpTest, UseProjectsLetsTheUserPickTheNameList) {
  test::AppFixture f;
  test::writeFile(f.dir / "pelloway.ini", "USE_PROJECTS\r\n");
  test::writeFile(f.dir / "hall.lst", "Z0=Stage\r\n");
  // Queued before create(), because the dialog is asked while the session opens; an empty script
  // would count as a cancel.
  f.dialogs.answers.push_back((f.dir / "hall.lst").string());
  BusSession& app = f.create();
  ASSERT_EQ(f.dialogs.asked.size(), 1u);
  EXPECT_EQ(f.dialogs.asked[0].first, FileDialogId::ProjectDialog);
  EXPECT_EQ(f.dialogs.asked[0].second, "devnames.lst");
  EXPECT_EQ(app.DeviceNames().lookup("Z0"), "Stage");

  // The new name is appended to the list that was picked, and close() writes it back to that same
  // file, so the default list is never created.
  app.DeviceNames().store("A1", "Rack");
  app.close();
  EXPECT_EQ(test::readFile(f.dir / "hall.lst"), "Z0=Stage\r\nA1=Rack\r\n");
  EXPECT_FALSE(std::filesystem::exists(f.dir / "devnames.lst"));
}

TEST(StartUpTest, UseProjectsCancelledKeepsTheDefaultNameList) {
  test::AppFixture f;
  test::writeFile(f.dir / "pelloway.ini", "USE_PROJECTS\r\n");
  test::writeFile(f.dir / "devnames.lst", "Z0=Hall\r\n");
  BusSession& app = f.create();
  // No answer was scripted, so the dialog returns nothing and the default list is read and later
  // saved.
  EXPECT_EQ(f.dialogs.asked.size(), 1u);
  EXPECT_EQ(app.DeviceNames().lookup("Z0"), "Hall");
  app.DeviceNames().store("S5", "Power");
  app.close();
  EXPECT_EQ(test::readFile(f.dir / "devnames.lst"), "Z0=Hall\r\nS5=Power\r\n");
}

TEST(StartUpTest, StatusTextsComeFromStatesTxt) {
  test::AppFixture f;
  test::writeFile(f.dir / "states.txt", "00=ready\r\n21=paging active\r\n");
  BusSession& app = f.create();
  EXPECT_EQ(app.StateTexts().lookup("21"), "paging active");
  EXPECT_EQ(app.StateTexts().lookup("33"), "");
}

TEST(CloseTest, ClosesTheInterfaceAndCreatesTheNameList) {
  test::AppFixture f;
  BusSession& app = f.started();
  app.close();
  // started() empties the recorded calls, so this is all that closing does on the link.
  EXPECT_EQ(f.link.calls, Lines{"close"});
  EXPECT_TRUE(std::filesystem::exists(f.dir / "devnames.lst"));
  EXPECT_EQ(test::readFile(f.dir / "devnames.lst"), "");
  EXPECT_TRUE(app.nameListSaved());
}

TEST(CloseTest, ANameListThatCannotBeWrittenIsReportedAndTheWindowStillCloses) {
  test::AppFixture f;
  test::writeFile(f.dir / "pelloway.ini", "USE_PROJECTS\r\n");
  // The folder "gone" is never made, so the list can't be created at this path.
  const auto path = f.dir / "gone" / "devnames.lst";
  f.dialogs.answers.push_back(path.string());
  BusSession& app = f.started();
  app.DeviceNames().store("Z0", "Hall");
  app.close();
  EXPECT_EQ(f.link.calls, Lines{"close"});
  EXPECT_FALSE(app.nameListSaved());
  ASSERT_EQ(f.log.lines.size(), 1u);
  // Only the beginning is compared, since the reason after the path comes from the failed write.
  EXPECT_EQ(f.log.lines[0].rfind("name list not saved: " + path.string() + ": ", 0), 0u)
      << f.log.lines[0];
  EXPECT_EQ(f.dialogs.errors, f.log.lines);
}

// Replacing a list that could not be read with the names of this run would
// lose every name it holds.
TEST(CloseTest, ANameListThatCouldNotBeReadIsNotOverwritten) {
  test::AppFixture f;
  // One byte more than a text file may have, the smallest size that is refused.
  const std::string huge(kMaxTextFileBytes + 1, 'x');
  test::writeFile(f.dir / "devnames.lst", huge);
  // Not started(), which would empty the log and with it the line about the unread list.
  BusSession& app = f.create();
  ASSERT_FALSE(f.log.lines.empty());
  EXPECT_EQ(f.log.lines[0].rfind("name list not read: ", 0), 0u) << f.log.lines[0];
  app.DeviceNames().store("Z0", "Hall");
  app.close();
  EXPECT_FALSE(app.nameListSaved());
  EXPECT_EQ(f.dialogs.errors.size(), 1u);
  EXPECT_EQ(test::readFile(f.dir / "devnames.lst"), huge);
}

// The files of the working folder as FIFOs or devices: the window's start
// reads none of them (a FIFO would hold it until someone writes), says so in
// the log, and keeps a name list it could not read.
TEST(CreateTest, SpecialFilesInTheWorkingFolderAreRefusedNotWaitedOn) {
  struct Case {
    const char* file;
    bool fifo;         // else a link to /dev/null
    const char* line;  // the beginning of the log line
  };
  const std::vector<Case> cases = {
      {"devnames.lst", true, "name list not read: "},
      {"devnames.lst", false, "name list not read: "},
      {"states.txt", true, "states.txt not read: is a FIFO, not a regular file"},
      {"states.txt", false, "states.txt not read: is a device, not a regular file"},
  };
  for (const Case& c : cases) {
    test::AppFixture f;
    const std::filesystem::path path = f.dir / c.file;
    if (c.fifo) {
      // Opening a FIFO to read blocks until a writer comes, so a start that did read it would hang
      // here instead of failing an expectation.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink("/dev/null", path);
    }
    BusSession& app = f.create();
    EXPECT_EQ(std::count_if(f.log.lines.begin(), f.log.lines.end(),
                            [&](const std::string& l) { return l.rfind(c.line, 0) == 0; }),
              1)
        << c.file << '\n'
        << ::testing::PrintToString(f.log.lines);
    // Closing is when the name list would be written. The check after it uses symlink_status,
    // which looks at the link itself and not at /dev/null behind it.
    app.close();
    // Still what it was: nothing was written over it.
    EXPECT_EQ(std::filesystem::symlink_status(path).type(),
              c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink)
        << c.file;
  }
}

TEST(ComTickTest, AnAnswerFrameIsFollowedByASecondLookAtTheBus) {
  test::AppFixture f;
  BusSession& app = f.started();
  app.toggleSniffer();
  // Both frames wait on the line before the tick: the first is the answer, the second is what the
  // further look finds.
  f.link.feed("<R0.Z0,A1-21><Z0.R0,LA-15>");
  app.tick();
  EXPECT_TRUE(app.lastTickCaptured());
  // The frame is 13 characters long and stands at the start of the buffer, where the second
  // capture replaced the first.
  EXPECT_EQ(std::string(app.sniffer().CaptureBuffer().begin(),
                        app.sniffer().CaptureBuffer().begin() + 13),
            "<Z0.R0,LA-15>");
  EXPECT_EQ(f.log.lines, (Lines{"Sniff: <R0.Z0,A1-21>", "Sniff: <Z0.R0,LA-15>"}));

  // An answer with nothing after it: the tick ends as if nothing was taken.
  f.link.feed("<R0.Z0,A1-21>");
  // The second look finds the line empty, and its result is the one that lastTickCaptured()
  // reports.
  app.tick();
  EXPECT_FALSE(app.lastTickCaptured());
}

}  // namespace
}  // namespace mlink
