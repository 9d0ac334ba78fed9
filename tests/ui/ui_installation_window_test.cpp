// The main window's way to the installation monitor, on the in-process demo
// bus: the button opens the Installation view, its switch starts the monitor
// on the bus thread, rows fill from the devices discovery found, and the
// history goes to the user's data folder.
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "monitor/history_store.h"
#include "support/scoped_env.h"
#include "ui/installation_view.h"
#include "ui/installation_window.h"
#include "ui_fixture.h"

namespace mlink::ui {
namespace {

TEST(UiInstallationWindowTest, ButtonOpensTheViewAndItsSwitchStartsTheMonitor) {
  test::TempDir data;
  test::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  test::WindowFixture f;
  f.open();
  ASSERT_TRUE(f.waitForInterface());
  f.find<QPushButton>("Button1")->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.find<QListWidget>("ListBox1")->count() == 5; }, 20000));

  auto* window = f.form1->findChild<InstallationWindow*>("InstallationWindow");
  ASSERT_NE(window, nullptr);
  auto* button = f.find<QPushButton>("MonitorButton");
  ASSERT_NE(button, nullptr);
  button->click();
  InstallationView* view = window->view();
  ASSERT_TRUE(view->isVisible());
  auto* monitoring = view->findChild<QCheckBox*>("MonitorCheckBox");
  ASSERT_FALSE(monitoring->isChecked());
  monitoring->click();
  // The first round: one exchange per idle tick of 100 ms, 18 exchanges.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QTableWidget* t = view->table();
        if (t->rowCount() != 5) return false;
        for (int r = 0; r < 5; ++r) {
          if (t->item(r, 1)->text() == "not checked yet") return false;
        }
        return !t->item(3, 2)->text().isEmpty();
      },
      20000));
  EXPECT_EQ(view->table()->item(2, 0)->text(), "Amplifier A1");
  EXPECT_TRUE(view->table()->item(2, 2)->text().startsWith("ch "));
  const QString note = view->findChild<QLabel*>("HistoryNote")->text();
  EXPECT_EQ(note.toStdString(),
            "History: " + (data.path() / "morvaline-link" / "history.sqlite").string());
  EXPECT_TRUE(std::filesystem::exists(data.path() / "morvaline-link" / "history.sqlite"));
  // Its events are log lines of the window; its frames are not.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return f.form1->findChild<LogView*>("LogMemo")->text().find("Monitor: A1 answers") !=
               std::string::npos;
      },
      5000));

  // The plot of an amplifier comes from the history on the bus thread.
  view->table()->selectRow(2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->plottedDevice() == "A1"; }, 5000));
}

TEST(UiInstallationWindowTest, ClosingTheWindowWithTheMonitorOnEndsItsHistory) {
  test::TempDir data;
  test::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  {
    test::WindowFixture f;
    f.open();
    ASSERT_TRUE(f.waitForInterface());
    f.find<QPushButton>("Button1")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.find<QListWidget>("ListBox1")->count() == 5; }, 20000));
    f.find<QPushButton>("MonitorButton")->click();
    auto* window = f.form1->findChild<InstallationWindow*>("InstallationWindow");
    window->view()->findChild<QCheckBox*>("MonitorCheckBox")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QTableWidget* t = window->view()->table();
          return t->rowCount() == 5 && t->item(0, 1)->text() != "not checked yet";
        },
        20000));
  }
  HistoryStore history;
  ASSERT_TRUE(history.open(data.path() / "morvaline-link" / "history.sqlite", false))
      << history.error();
  const std::vector<MonitorEvent> events = history.events({});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, EventKind::MonitorStarted);
  EXPECT_EQ(events.back().kind, EventKind::MonitorStopped);
}

TEST(UiInstallationWindowTest, ClosingTheMainWindowClosesTheWindowsItOpened) {
  test::TempDir data;
  test::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  test::WindowFixture f;
  f.open();
  ASSERT_TRUE(f.waitForInterface());
  f.find<QPushButton>("MonitorButton")->click();
  f.find<QPushButton>("BusMonitorButton")->click();
  auto* window = f.form1->findChild<InstallationWindow*>("InstallationWindow");
  auto* monitor = f.form1->findChild<QWidget*>("BusMonitor");
  ASSERT_TRUE(window->view()->isVisible());
  ASSERT_TRUE(monitor->isVisible());

  f.form1->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.form1->isVisible(); }, 5000));
  EXPECT_FALSE(window->view()->isVisible());
  EXPECT_FALSE(monitor->isVisible());
  // Nothing of the program stays on the screen to keep it running.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  }
}

}  // namespace
}  // namespace mlink::ui
