// The device list's installation menu in the window: backup, verify with its
// table of differences, restore, and a backup cancelled between devices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <future>
#include <memory>

#include "app_fixture.h"
#include "config/installation_file.h"
#include "sim/default_scenario.h"
#include "sim/sim_link.h"
#include "ui/Unit1.h"
#include "ui/installation_dialogs.h"
#include "ui/log_view.h"
#include "ui/ui_fixture.h"

namespace mlink {
namespace {

class InstallationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Scenario quiet = sim::defaultScenario();
    quiet.reports.clear();
    link = std::make_unique<SimLink>(quiet, clock, false);
    test::writeFile(dir / "devnames.lst", "Z0=Hall\r\n");
    form1 = std::make_unique<ui::TForm1>(*link, clock, SessionOptions{dir.path()}, &dialogs);
    form1->show();
    ASSERT_TRUE(ui::waitForInterface(*form1));
    menu = form1->findChild<ui::InstallationMenu*>("InstallationMenu");
    ASSERT_NE(menu, nullptr);
  }
  void TearDown() override {
    form1->close();
    form1.reset();
  }

  bool comRunning() {
    bool running = false;
    form1->runOnBus(
        [&](WindowSession& w) { running = w.session().timers().running(TimerId::Com); });
    return running;
  }
  // Runs the menu's action on `path` and waits for its end; how it ended.
  bool run(void (ui::InstallationMenu::*action)(const std::string&), const std::string& path) {
    QSignalSpy ended(menu, &ui::InstallationMenu::finished);
    (menu->*action)(path);
    if (ended.isEmpty() && !ended.wait(20000)) {
      ADD_FAILURE() << "the run did not end";
      return false;
    }
    form1->settle();
    return ended.takeFirst().at(0).toBool();
  }
  bool backup() { return run(&ui::InstallationMenu::backupTo, file()); }
  bool verify() { return run(&ui::InstallationMenu::verifyWith, file()); }
  // The dialog that asks before a restore, once its dry run has ended.
  ui::RestoreConfirmDialog* confirmation() {
    ui::RestoreConfirmDialog* dialog = nullptr;
    // A dialog that never comes is null: the caller's assertion says so.
    (void)QTest::qWaitFor(
        [&] {
          dialog = form1->findChild<ui::RestoreConfirmDialog*>("RestoreConfirmDialog");
          return dialog != nullptr && dialog->isVisible();
        },
        20000);
    return dialog;
  }
  // A restore as the technician makes it: the file, then "Restore" in the
  // dialog that shows what it changes.
  bool restore() {
    QSignalSpy ended(menu, &ui::InstallationMenu::finished);
    menu->restoreFrom(file());
    ui::RestoreConfirmDialog* dialog = confirmation();
    if (!dialog) {
      ADD_FAILURE() << "no confirmation";
      return false;
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>("RestoreConfirmButton"), Qt::LeftButton);
    if (ended.isEmpty() && !ended.wait(20000)) {
      ADD_FAILURE() << "the restore did not end";
      return false;
    }
    form1->settle();
    return ended.takeFirst().at(0).toBool();
  }
  // Log lines that start with `prefix`.
  int logLines(const std::string& prefix) {
    int n = 0;
    const auto* log = form1->findChild<ui::LogView*>("LogMemo");
    for (std::size_t i = 0; i < log->lineCount(); ++i) {
      if (log->line(i).toStdString().rfind(prefix, 0) == 0) ++n;
    }
    return n;
  }
  // Changes the simulated bus behind the window, on the bus thread.
  void onSim(const std::function<void(SimBus&)>& change) {
    form1->runOnBus([&](WindowSession&) { change(link->bus()); });
  }
  bool discoverEnabled() { return form1->findChild<QPushButton*>("Button1")->isEnabled(); }
  std::string file() const { return (dir / "site.json").string(); }

  test::TempDir dir;
  SteadyClock clock;
  std::unique_ptr<SimLink> link;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<ui::TForm1> form1;
  ui::InstallationMenu* menu = nullptr;
};

TEST_F(InstallationWindowTest, TheDeviceListsMenuBacksUpTheBus) {
  EXPECT_EQ(form1->findChild<QListWidget*>("ListBox1")->contextMenuPolicy(), Qt::CustomContextMenu);
  dialogs.answers.push_back(file());
  QSignalSpy ended(menu, &ui::InstallationMenu::finished);
  menu->backupAction()->trigger();
  ASSERT_TRUE(ended.wait(20000));
  form1->settle();
  EXPECT_TRUE(ended.takeFirst().at(0).toBool());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].first, FileDialogId::InstallationSaveDialog);
  const InstallationRead read = readInstallationFile(file());
  ASSERT_TRUE(read.installation) << read.problem;
  ASSERT_EQ(read.installation->devices.size(), 5u);
  EXPECT_EQ(read.installation->devices[0].name, "Hall");
  // The bus is given back to the poll cycle.
  EXPECT_TRUE(comRunning());
  EXPECT_TRUE(discoverEnabled());
}

TEST_F(InstallationWindowTest, ACancelledBackupWritesNothingAndThePollWaitsMeanwhile) {
  // The bus thread waits at a gate, so that the run's first device, a look
  // at the session and the cancel line up behind it in this order.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  form1->post([open](BusContext&) { open.wait(); });
  QSignalSpy ended(menu, &ui::InstallationMenu::finished);
  menu->backupTo(file());
  auto* progress = form1->findChild<QProgressDialog*>("InstallationProgress");
  ASSERT_NE(progress, nullptr);
  bool pollRanDuringRun = true;
  bool discoverDuringRun = true;
  form1->post([&](BusContext& c) {
    pollRanDuringRun = c.session().timers().running(TimerId::Com);
    discoverDuringRun = c.session().model().discoverEnabled;
  });
  // The cancel button, as the technician presses it.
  QPushButton* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  gate.set_value();
  ASSERT_TRUE(ended.wait(20000));
  form1->settle();
  EXPECT_FALSE(ended.takeFirst().at(0).toBool());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(pollRanDuringRun);
  EXPECT_FALSE(discoverDuringRun);
  EXPECT_TRUE(comRunning());
  EXPECT_TRUE(discoverEnabled());
}

TEST_F(InstallationWindowTest, VerifyShowsTheDifferencesAndRestoreBringsThemBack) {
  ASSERT_TRUE(backup());
  onSim([](SimBus& bus) {
    bus.sourceController('0')->state().level = 5;
    bus.amplifier('1')->state().levels[1] = 30;
  });

  EXPECT_FALSE(verify());
  auto* dialog = form1->findChild<ui::DifferencesDialog*>("VerifyDialog");
  ASSERT_NE(dialog, nullptr);
  auto* table = dialog->findChild<QTableWidget*>("DifferencesTable");
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 0)->text(), "changed");
  EXPECT_EQ(table->item(0, 2)->text(), "Level");
  // The zone's level as "mlink read" shows it, not the bar's position.
  EXPECT_EQ(table->item(0, 3)->text(), "20");
  EXPECT_EQ(table->item(0, 4)->text(), "5");
  EXPECT_EQ(table->item(1, 1)->text(), "A1");
  const QString lines = "changed\tZ0\tLevel\t20\t5\nchanged\tA1\tLevel2\t12\t30\n";
  EXPECT_EQ(dialog->text(), lines);
  QTest::mouseClick(dialog->findChild<QPushButton*>("CopyDifferences"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), lines);
  dialog->close();

  EXPECT_TRUE(restore());
  onSim([](SimBus& bus) {
    EXPECT_EQ(bus.sourceController('0')->state().level, 20);
    EXPECT_EQ(bus.amplifier('1')->state().levels[1], 12);
  });
  EXPECT_TRUE(verify());
}

// A restore first shows what it will change and asks; "Cancel" sends
// nothing, "Restore" sends only what differs and ends with a summary of what
// was restored, refused and not read. The three actions are also on the
// "Installation" button's menu.
TEST_F(InstallationWindowTest, RestoreAsksWithItsChangesAndEndsWithASummary) {
  auto* button = form1->findChild<QPushButton*>("InstallationButton");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(button->menu(), nullptr);
  EXPECT_EQ(button->menu()->actions(),
            (QList<QAction*>{menu->backupAction(), menu->verifyAction(), menu->restoreAction()}));
  ASSERT_TRUE(backup());
  onSim([](SimBus& bus) {
    bus.sourceController('0')->state().level = 5;
    bus.amplifier('1')->state().levels[1] = 30;
  });

  // Asked, and cancelled: nothing goes out.
  QSignalSpy ended(menu, &ui::InstallationMenu::finished);
  dialogs.answers.push_back(file());
  menu->restoreAction()->trigger();
  ui::RestoreConfirmDialog* ask = confirmation();
  ASSERT_NE(ask, nullptr);
  QTableWidget* changes = ask->table();
  ASSERT_EQ(changes->rowCount(), 2);
  const auto row = [&](int r) {
    QStringList cells;
    for (int c = 0; c < changes->columnCount(); ++c) cells << changes->item(r, c)->text();
    return cells;
  };
  EXPECT_EQ(row(0), (QStringList{"Z0", "Level", "5", "20"}));
  EXPECT_EQ(row(1), (QStringList{"A1", "Level2", "30", "12"}));
  EXPECT_EQ(ask->findChild<QLabel*>("RestoreQuestion")->text(),
            "Restoring site.json sends 2 settings. What it changes:");
  QTest::mouseClick(ask->findChild<QPushButton*>("RestoreCancelButton"), Qt::LeftButton);
  ASSERT_TRUE(!ended.isEmpty() || ended.wait(20000));
  form1->settle();
  EXPECT_FALSE(ended.takeFirst().at(0).toBool());
  // The dry run reads (queries "??"); it sends no setting.
  EXPECT_EQ(logLines("Request: <Z0.R0,LA-"), 0);
  EXPECT_EQ(logLines("Request: <A1.R1,L2-12>"), 0);
  EXPECT_EQ(logLines("restore cancelled: nothing sent"), 1);
  onSim([](SimBus& bus) { EXPECT_EQ(bus.sourceController('0')->state().level, 5); });
  EXPECT_TRUE(comRunning());

  // Restored: exactly the two settings that differ, and the summary says so.
  EXPECT_TRUE(restore());
  EXPECT_EQ(logLines("Request: <Z0.R0,LA-20>"), 1);
  EXPECT_EQ(logLines("Request: <A1.R1,L2-12>"), 1);
  EXPECT_EQ(logLines("Request: <Z0.R0,SA-"), 0);  // the source did not change
  auto* summary = form1->findChild<ui::RestoreSummaryDialog*>("RestoreSummaryDialog");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->text(),
            "Restored:\n  Z0 Level\n  A1 Level2\nRefused:\n  none\nNot read:\n  none\n");
  onSim([](SimBus& bus) {
    EXPECT_EQ(bus.sourceController('0')->state().level, 20);
    EXPECT_EQ(bus.amplifier('1')->state().levels[1], 12);
  });
}

// The runs read every device through the selection; the technician's own
// stays where it was, read again, and so does a discovery's.
TEST_F(InstallationWindowTest, TheSelectionStaysWhereItWasAcrossTheRunsAndADiscovery) {
  auto* list = form1->findChild<QListWidget*>("ListBox1");
  QTest::mouseClick(form1->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 5; }, 20000));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(1)).center());
  form1->settle();
  ASSERT_EQ(form1->view().model.devices.selectedRow, 1);  // Z2
  const auto z2Level = [&] {
    int level = -1;
    onSim([&](SimBus& bus) { level = bus.sourceController('2')->state().level; });
    return positionOf(setting(SettingId::Level), level);
  };
  const auto shown = [&] {
    const MainWindowModel& m = form1->view().model;
    return std::pair(m.devices.selectedRow, m.position({SettingId::Level}));
  };
  const auto z2Shown = [&] { return std::pair(1, z2Level()); };

  ASSERT_TRUE(backup());
  EXPECT_EQ(shown(), z2Shown());
  EXPECT_EQ(form1->view().model.page, Page::SourceController);
  EXPECT_EQ(list->currentRow(), 1);

  onSim([](SimBus& bus) { bus.sourceController('2')->state().level = 3; });
  EXPECT_FALSE(verify());
  // Read again at the end: the page shows what the device holds now.
  EXPECT_EQ(shown(), z2Shown());
  form1->findChild<ui::DifferencesDialog*>("VerifyDialog")->close();

  EXPECT_TRUE(restore());
  onSim([](SimBus& bus) { EXPECT_NE(bus.sourceController('2')->state().level, 3); });
  EXPECT_EQ(shown(), z2Shown());

  EXPECT_FALSE(form1->view().model.notRead.setting(SettingId::Level));
  const NotRead before = form1->view().model.notRead;
  QTest::mouseClick(form1->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return logLines("Discovery finished.") >= 4 && list->count() == 5; }, 20000));
  form1->settle();
  EXPECT_EQ(shown(), z2Shown());
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(form1->view().model.notRead, before);
}

TEST_F(InstallationWindowTest, AFileThatIsNotAnInstallationIsRefused) {
  test::writeFile(file(), "Type=Z\r\nSource=1\r\n");
  // Refused before its dry run: nothing to confirm.
  EXPECT_FALSE(run(&ui::InstallationMenu::restoreFrom, file()));
  EXPECT_EQ(form1->findChild<ui::RestoreConfirmDialog*>("RestoreConfirmDialog"), nullptr);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].rfind(file() + ": not valid JSON", 0), 0u) << dialogs.errors[0];
  EXPECT_EQ(form1->findChild<ui::DifferencesDialog*>("VerifyDialog"), nullptr);
}

// The README's picture of the verify table (docs/screenshot.sh sets
// MLINK_VERIFY_SCREENSHOT); without the variable it goes to the test's own
// folder, so that the steps it shows are checked on every run.
TEST_F(InstallationWindowTest, Screenshot) {
  QString path = qEnvironmentVariable("MLINK_VERIFY_SCREENSHOT");
  if (path.isEmpty()) path = QString::fromStdString((dir / "verify-installation.png").string());
  ASSERT_TRUE(backup());
  onSim([](SimBus& bus) {
    bus.sourceController('0')->state().level = 5;
    bus.amplifier('1')->state().levels[1] = 30;
    bus.wallRemote('2')->state().backlight = 50;
  });
  form1->runOnBus([](WindowSession& w) { w.session().DeviceNames().store("Z2", "Kitchen"); });
  verify();
  auto* dialog = form1->findChild<ui::DifferencesDialog*>("VerifyDialog");
  ASSERT_NE(dialog, nullptr);
  QTest::qWait(200);
  ASSERT_TRUE(dialog->grab().save(path));
  EXPECT_FALSE(QImage(path).isNull());
  dialog->close();

  // The question before a restore (MLINK_RESTORE_SCREENSHOT).
  QString restorePath = qEnvironmentVariable("MLINK_RESTORE_SCREENSHOT");
  if (restorePath.isEmpty()) {
    restorePath = QString::fromStdString((dir / "restore-installation.png").string());
  }
  menu->restoreFrom(file());
  ui::RestoreConfirmDialog* ask = confirmation();
  ASSERT_NE(ask, nullptr);
  QTest::qWait(200);
  ASSERT_TRUE(ask->grab().save(restorePath));
  EXPECT_FALSE(QImage(restorePath).isNull());
  QSignalSpy ended(menu, &ui::InstallationMenu::finished);
  ask->reject();
  EXPECT_TRUE(ended.wait(5000) || !ended.isEmpty());
}

}  // namespace
}  // namespace mlink
