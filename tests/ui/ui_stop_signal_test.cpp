// SIGTERM (a logout, a service manager) closes the window as a close does:
// the installation monitor's waiting records and its "monitor stopped" reach
// the history, and the program ends with status 0 instead of dying (143).
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <csignal>

#include "monitor/history_store.h"
#include "support/build_paths.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "ui/installation_view.h"
#include "ui/installation_window.h"
#include "ui/stop_signals.h"
#include "ui_fixture.h"

namespace mlink::ui {
namespace {

TEST(UiStopSignalTest, SigtermClosesTheWindowAndKeepsTheMonitorsWaitingRecords) {
  test::TempDir data;
  test::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  const std::filesystem::path historyPath = data.path() / "morvaline-link" / "history.sqlite";
  {
    test::WindowFixture f;
    f.open();
    ASSERT_TRUE(f.waitForInterface());
    closeOnStopSignals(*f.form1);
    f.find<QPushButton>("Button1")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.find<QListWidget>("ListBox1")->count() == 5; }, 20000));
    f.find<QPushButton>("MonitorButton")->click();
    auto* window = f.form1->findChild<InstallationWindow*>("InstallationWindow");
    window->view()->findChild<QCheckBox*>("MonitorCheckBox")->click();
    // The first temperatures read: records that wait for the next batch.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QTableWidget* t = window->view()->table();
          return t->rowCount() == 5 && !t->item(2, 2)->text().isEmpty();
        },
        20000));
    {
      HistoryStore early;
      ASSERT_TRUE(early.open(historyPath, false)) << early.error();
      EXPECT_TRUE(early.samples({}).empty()) << "the batch was written before the signal";
    }
    std::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.form1->isVisible(); }, 10000));
  }
  HistoryStore history;
  ASSERT_TRUE(history.open(historyPath, false)) << history.error();
  EXPECT_FALSE(history.samples({}).empty());
  const std::vector<MonitorEvent> events = history.events({});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, EventKind::MonitorStopped);
}

TEST(UiStopSignalTest, TheProgramEndsWithStatusZeroOnSigterm) {
  test::TempDir dir;
  const std::filesystem::path log = dir / "window.log";
  const pid_t window = test::startProgram(
      {test::binaryDir() + "/morvaline-link", "--sim", "--workdir", dir.path().string()}, log);
  ASSERT_GT(window, 0);
  // Up and running, its start-up search made.
  QTest::qWait(2000);
  ::kill(window, SIGTERM);
  EXPECT_EQ(test::waitProgram(window, 20000), 0) << test::readFile(log);
}

}  // namespace
}  // namespace mlink::ui
