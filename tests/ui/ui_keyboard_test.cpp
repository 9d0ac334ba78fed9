// The window on the keyboard, offscreen on the in-process simulated bus: the
// Tab order over every control, the arrow keys of the bars and faders, the
// shortcuts, the keys of the context menus, the first field of each dialog
// and the names a screen reader reads.
#include <QAccessible>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>

#include "app/installation_runner.h"
#include "session/settings_file.h"
#include "ui/connection_dialog.h"
#include "ui/installation_dialogs.h"
#include "ui/log_view.h"
#include "ui/up_down.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

// Each test calls open() itself, because the settings file has to be there before the window is
// built and differs between tests. The helpers then press keys or click as a user would and read
// the result from the focus, the log, the window's model or the simulated devices.
class KeyboardTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  SteadyClock clock;
  test::AnsweringDialogs dialogs;
  std::unique_ptr<Link> link;
  // `form2` is created with `form1` as its parent, and a Qt parent deletes its children. `form2`
  // must therefore be released first, which the declaration order and the destructor both see to.
  std::unique_ptr<ui::TForm1> form1;
  std::unique_ptr<ui::TForm2> form2;

  // The window on the demo bus; `settings` is the settings file's text.
  void open(const std::string& settings = {}) {
    // Written before the window exists, since the session is given this folder when the window is
    // constructed. With an empty text no file is made and the defaults apply.
    if (!settings.empty()) test::writeFile(dir.path() / kSettingsFileName, settings);
    std::string error;
    link = makeLink(LinkRequest{.link = {LinkType::Sim, ""}}, clock, error);
    // A failed assertion leaves only open(), not the test that called it. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop too.
    ASSERT_TRUE(link) << error;
    form1 = std::make_unique<ui::TForm1>(*link, clock, SessionOptions{dir.path()}, &dialogs);
    form2 = std::make_unique<ui::TForm2>(*form1, form1.get());
    form1->attachConfigDialog(form2.get());
    form1->show();
    // Qt gives the keyboard focus only to a widget of the active window, so the key tests depend
    // on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    form1->settle();
    ASSERT_TRUE(ui::waitForInterface(*form1));
  }

  // `form1` is null when open() failed early, hence the check. The window is closed before it is
  // destroyed, and the dialog goes before its parent.
  ~KeyboardTest() override {
    if (form1) form1->close();
    form2.reset();
    form1.reset();
  }

  // Searches the main window unless `in` names another one. The two windows share names such as
  // "ComboBox2" and "CheckBox1", so look up a control of the configuration dialog through `form2`.
  // The result is null if no child has both the name and the type.
  template <typename T>
  T* find(const char* name, QWidget* in = nullptr) {
    return (in ? in : form1.get())->findChild<T*>(name);
  }

  // Fills the list with Button1 and then clicks the middle of the given row, counted from 0. It
  // succeeds only when the window's model has taken over the selection, so that later steps work
  // on the right device page.
  void discoverAndSelect(int row) {
    QTest::mouseClick(find<QPushButton>("Button1"), Qt::LeftButton);
    form1->settle();
    auto* list = find<QListWidget>("ListBox1");
    // Checked before the click, because item(row) is null beyond the end of the list.
    ASSERT_GT(list->count(), row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    form1->settle();
    ASSERT_EQ(form1->view().model.devices.selectedRow, row);
  }

  // The focus's path through the window from `start`, one Tab at a time,
  // until it comes back to `start` (or after `most` steps).
  std::vector<std::string> tabPath(QWidget* start, int most = 60) {
    // `start` is the first entry of the path and is not added again when the focus returns to it.
    // A widget without an object name appears as an empty string.
    start->setFocus(Qt::TabFocusReason);
    std::vector<std::string> path{start->objectName().toStdString()};
    // The limit ends the loop if the focus gets caught in a circle that does not include `start`.
    for (int i = 0; i < most; ++i) {
      // The key goes to the widget that has the focus now, not to `start`, so that each press
      // moves on from where the last one ended.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      if (now == nullptr || now == start) break;
      path.push_back(now->objectName().toStdString());
    }
    return path;
  }

  int logLinesStartingWith(const std::string& prefix) {
    int n = 0;
    const auto* log = find<ui::LogView>("LogMemo");
    for (std::size_t i = 0; i < log->lineCount(); ++i) {
      // rfind() with position 0 tries only the beginning of the line, so a prefix further inside
      // it does not count.
      if (log->line(i).toStdString().rfind(prefix, 0) == 0) ++n;
    }
    return n;
  }

  // Returns a copy of Z0's state, taken on the bus thread, which is the thread that works on the
  // simulated devices. runOnBus() must have run the lambda by the time it returns, as the optional
  // is read right after it.
  sim::SourceControllerConfig zone() {
    std::optional<sim::SourceControllerConfig> state;
    form1->runOnBus([&](WindowSession&) {
      // Casting to a reference throws if the link is not the simulated one, so this helper fits
      // only the window that open() makes.
      state = dynamic_cast<SimLink&>(*link).bus().sourceController('0')->state();
    });
    return *state;
  }
};

TEST_F(KeyboardTest, TabGoesOverEveryControlOfTheSourcePageInReadingOrder) {
  ASSERT_NO_FATAL_FAILURE(open(kAllowConfig));
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(0));
  // The whole round is compared, so a control that is missing, added or out of place fails the
  // test. "qt_tabwidget_tabbar" is the name Qt itself gives to the tab bar inside a QTabWidget.
  const std::vector<std::string> expected{"ListBox1",
                                          "Button1",
                                          "qt_tabwidget_tabbar",
                                          "Edit2",
                                          "Edit10",
                                          "ComboBox2",
                                          "Button5",
                                          "CheckBox1",
                                          "ScrollBar1",
                                          "ScrollBar2",
                                          "ScrollBar7",
                                          "Button6",
                                          "Button7",
                                          "LogMemo",
                                          "LogFilterBox",
                                          "LogTimeBox",
                                          "MonitorButton",
                                          "ConnectButton",
                                          "InstallationButton"};
  EXPECT_EQ(tabPath(find<QWidget>("ListBox1")), expected);
}

TEST_F(KeyboardTest, TabReachesEveryFaderOfTheAmplifierBesideItsTemperature) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(2));  // A1, four channels
  ASSERT_EQ(find<QTabWidget>("PageControl1")->currentIndex(), 1);
  // A temperature not read yet is greyed, and Tab passes it by.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("Edit9")->isEnabled(); }, 10000));
  const std::vector<std::string> path = tabPath(find<QWidget>("Edit3"));
  // After the first two fields each temperature field is followed by its own fader, from Edit6
  // with ScrollBar3 to Edit9 with ScrollBar6. LogMemo at the end shows that the focus leaves the
  // page after the last fader.
  std::vector<std::string> expected{"Edit3", "Edit5",      "Edit6",  "ScrollBar3",
                                    "Edit7", "ScrollBar4", "Edit8",  "ScrollBar5",
                                    "Edit9", "ScrollBar6", "LogMemo"};
  // The status field is greyed until the amplifier has told it.
  if (!find<QWidget>("Edit5")->isEnabled()) expected.erase(expected.begin() + 1);
  // tabPath() goes on through the rest of the window, so its result is longer than `expected` and
  // only its beginning is compared. The size is asserted first because the range taken from `path`
  // would otherwise run past its end.
  ASSERT_GE(path.size(), expected.size());
  EXPECT_EQ(std::vector(path.begin(), path.begin() + static_cast<long>(expected.size())), expected);
}

TEST_F(KeyboardTest, ArrowKeysMoveTheLevelBarOneDeviceStepAndSendItOnce) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(0));
  auto* bar = find<QScrollBar>("ScrollBar1");
  // Both the level and the number of level requests so far are taken as starting values, so the
  // test depends neither on the scenario's level nor on what was sent before the first key.
  const int level = zone().level;
  const int sent = logLinesStartingWith("Request: <Z0.R0,LA-");
  bar->setFocus(Qt::TabFocusReason);
  // The loudest is at the left: Right takes one step of the device's level
  // away, Left gives it back.
  struct Case {
    Qt::Key key;
    int levelAfter;
  };
  for (const Case& c : {Case{Qt::Key_Right, level - 1}, Case{Qt::Key_Left, level}}) {
    if (level == 0 && c.key == Qt::Key_Right) continue;
    QTest::keyClick(bar, c.key);
    // The bar runs against the level: its value is 33 minus the level. At level 20 it stands at
    // 13; Right moves it to 14 for level 19, and Left brings it back. The number beside it shows
    // the level, not the bar's value.
    EXPECT_EQ(bar->value(), 33 - c.levelAfter);
    EXPECT_EQ(find<QLabel>("ScrollBar1Number")->text().toStdString(), std::to_string(c.levelAfter));
    // Waits for the device itself to hold the new level before the next key, so that the two steps
    // go out as separate requests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone().level == c.levelAfter; }, 5000))
        << "the key's step did not reach the device";
  }
  // Three more runs of the poll timer give a repeated request time to reach the log before the
  // requests are counted.
  ASSERT_TRUE(ui::waitForTimerRuns(*form1, TimerId::Com, 3));
  EXPECT_EQ(logLinesStartingWith("Request: <Z0.R0,LA-"), sent + (level == 0 ? 1 : 2));
}

TEST_F(KeyboardTest, ArrowKeysMoveAnAmplifierFader) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(2));  // A1
  auto* fader = find<QScrollBar>("ScrollBar4");
  const int before = fader->value();
  fader->setFocus(Qt::TabFocusReason);
  // Up moves the handle up: one step of the channel's value down.
  QTest::keyClick(fader, before > 0 ? Qt::Key_Up : Qt::Key_Down);
  // At 0 the fader cannot go further up, so the test presses Down there and expects one more
  // instead of one less. Starting from 12, Up gives 11.
  const int after = before > 0 ? before - 1 : before + 1;
  EXPECT_EQ(fader->value(), after);
  // Reads the second channel, index 1, of A1 on the bus thread. A fader's value is the channel's
  // value itself, without the reversal of the level bar, so both are compared with the same
  // number.
  const auto channelB = [&] {
    std::optional<int> value;
    form1->runOnBus([&](WindowSession&) {
      value = dynamic_cast<SimLink&>(*link).bus().amplifier('1')->state().levels[1];
    });
    return *value;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return channelB() == after; }, 5000));
}

// The style draws no focus on a scroll bar: a frame in the highlight colour
// shows which bar or fader the arrow keys move, and only that one.
TEST_F(KeyboardTest, TheBarOrFaderWithTheKeysIsMarked) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(0));
  const QColor highlight = form1->palette().color(QPalette::Highlight);
  // Draws the bar into an image and looks at two pixels at half its height, one on the left edge
  // and one on the right. Both must have exactly the highlight colour, so a coloured spot on one
  // side does not pass for a frame.
  const auto marked = [&](QScrollBar* bar) {
    const QImage shown = bar->grab().toImage();
    return shown.pixelColor(0, shown.height() / 2) == highlight &&
           shown.pixelColor(shown.width() - 1, shown.height() / 2) == highlight;
  };
  const std::vector<const char*> source{"ScrollBar1", "ScrollBar2", "ScrollBar7"};
  for (const char* name : source) {
    auto* bar = find<QScrollBar>(name);
    EXPECT_FALSE(marked(bar)) << name << " before it has the keys";
    bar->setFocus(Qt::TabFocusReason);
    // All three bars are looked at after each change of focus, which also shows that the one
    // marked before has lost its frame.
    for (const char* other : source) {
      EXPECT_EQ(marked(find<QScrollBar>(other)), other == name) << other << ", keys on " << name;
    }
  }
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(2));  // A1: its faders
  for (const char* name : {"ScrollBar3", "ScrollBar4", "ScrollBar5", "ScrollBar6"}) {
    auto* fader = find<QScrollBar>(name);
    EXPECT_FALSE(marked(fader)) << name;
    fader->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(marked(fader)) << name;
  }
  // The loop ended with the focus on ScrollBar6; moving it to a field must remove the last frame
  // too.
  find<QWidget>("Edit3")->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(marked(find<QScrollBar>("ScrollBar6")));
}

TEST_F(KeyboardTest, ShortcutsDoWhatTheirButtonsDo) {
  ASSERT_NO_FATAL_FAILURE(open(kAllowUpdate));
  auto* list = find<QListWidget>("ListBox1");
  // The list has to start empty, or entries from before would make F5 seem to work.
  ASSERT_EQ(list->count(), 0);
  QTest::keyClick(form1.get(), Qt::Key_F5);
  form1->settle();
  EXPECT_GT(list->count(), 0) << "F5 did not discover";

  ASSERT_FALSE(form1->view().sniffing);
  // The same keys switch the sniffer on and then off again, so the state is checked after each
  // press.
  QTest::keyClick(form1.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  form1->settle();
  EXPECT_TRUE(form1->view().sniffing);
  QTest::keyClick(form1.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  form1->settle();
  EXPECT_FALSE(form1->view().sniffing);

  const auto saved = dir.path() / "keys-log.txt";
  // The answer is queued before the key is pressed, because saving asks for the file name while
  // the key is still being handled. The file is expected as soon as keyClick() returns.
  dialogs.answers.push_back(saved.string());
  QTest::keyClick(form1.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs.asked, std::vector<FileDialogId>{FileDialogId::LogDialog});
  EXPECT_TRUE(std::filesystem::exists(saved));

  QTest::keyClick(form1.get(), Qt::Key_K, Qt::ControlModifier);
  // The dialog does not hold up the key press that opens it: the test gets control back while it
  // is open and closes it itself with reject().
  auto* connection = form1->findChild<ui::ConnectionDialog*>("ConnectionDialog");
  ASSERT_NE(connection, nullptr) << "Ctrl+K did not open the connection dialog";
  EXPECT_TRUE(connection->isVisible());
  connection->reject();
}

TEST_F(KeyboardTest, CtrlShiftF5SearchesAgainOnlyWhereTheSearchGaveUp) {
  // Connected: the key does nothing.
  ASSERT_NO_FATAL_FAILURE(open());
  QTest::keyClick(form1.get(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
  form1->settle();
  EXPECT_EQ(form1->view().link.phase, LinkPhase::Connected);
  // The connected window is taken down by hand in the destructor's order, since `form1` is about
  // to be used for a second window.
  form1->close();
  form2.reset();
  form1.reset();

  // A device node with nothing behind it: one attempt, then "not found".
  const std::string path = (dir.path() / "bus").string();
  // The path lies in the test's own folder, where no such node is created, so a search there
  // cannot find an interface.
  const LinkRequest request{.link = {LinkType::Port, path}, .chosen = 1};
  std::string error;
  std::unique_ptr<Link> nowhere = makeLink(request, clock, error);
  // Making the link succeeds even though the node is missing; the failure only shows in the
  // search, as the phase NotFound.
  ASSERT_TRUE(nowhere) << error;
  // This window takes over the link it is given, unlike the one in open(), which refers to the
  // fixture's `link`. No configuration dialog is attached, so `form2` stays null.
  form1 = std::make_unique<ui::TForm1>(std::move(nowhere), request, std::nullopt, clock,
                                       SessionOptions{dir.path(), 1}, &dialogs);
  form1->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
  const auto phase = [&] { return form1->view().link.phase; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return phase() == LinkPhase::NotFound; }, 10000));
  const auto searchAgain = [&] {
    QTest::keyClick(form1.get(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    form1->settle();
  };
  searchAgain();
  // The new search has to be seen under way before its end is awaited. Otherwise the NotFound of
  // the first attempt would satisfy the next wait at once.
  EXPECT_EQ(phase(), LinkPhase::Searching);
  ASSERT_TRUE(QTest::qWaitFor([&] { return phase() == LinkPhase::NotFound; }, 10000));
  // One line from the search at the start and one from the search the key began.
  EXPECT_EQ(logLinesStartingWith("no Interface found"), 2);
}

TEST_F(KeyboardTest, TheSnifferKeyDoesNothingWhereTheSettingsFileHidesItsPage) {
  // Opened without a settings text, whereas the shortcut test passes kAllowUpdate and there the
  // same keys do start the sniffer.
  ASSERT_NO_FATAL_FAILURE(open());
  QTest::keyClick(form1.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  form1->settle();
  EXPECT_FALSE(form1->view().sniffing);
}

TEST_F(KeyboardTest, TheButtonsShowTheirKeys) {
  ASSERT_NO_FATAL_FAILURE(open(kAllowUpdate));
  struct Case {
    const char* button;
    QKeySequence keys;
  };
  // The keys are compared in the platform's own notation, so the test does not depend on how a
  // system writes Ctrl or Shift.
  for (const Case& c : {Case{"ConnectButton", QKeySequence(Qt::CTRL | Qt::Key_K)},
                        Case{"SearchAgainButton", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5)},
                        Case{"Button4", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}}) {
    EXPECT_TRUE(
        find<QWidget>(c.button)->toolTip().contains(c.keys.toString(QKeySequence::NativeText)))
        << c.button;
  }
  // Compared with Qt's standard key for saving, which follows the platform, instead of a fixed
  // combination.
  EXPECT_EQ(find<QAction>("SaveLogAction")->shortcut(), QKeySequence(QKeySequence::Save));
  EXPECT_TRUE(find<QPushButton>("Button1")->accessibleDescription().contains("F5"));
}

TEST_F(KeyboardTest, ShiftF10AndTheMenuKeyOpenTheContextMenus) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(0));
  struct Case {
    const char* widget;
    QKeyCombination keys;
    const char* action;  // one of the menu's entries
  };
  // Both ways to open a menu are tried on both widgets, and an entry that belongs to the widget
  // tells whether the right menu came up.
  for (const Case& c : {Case{"ListBox1", Qt::SHIFT | Qt::Key_F10, "Back up installation..."},
                        Case{"ListBox1", QKeyCombination(Qt::Key_Menu), "Back up installation..."},
                        Case{"LogMemo", Qt::SHIFT | Qt::Key_F10, "Save log..."},
                        Case{"LogMemo", QKeyCombination(Qt::Key_Menu), "Save log..."}}) {
    auto* widget = find<QWidget>(c.widget);
    // The menu of the previous round was a window of its own, so the main window is made active
    // again before the focus is set.
    form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    widget->setFocus(Qt::TabFocusReason);
    QStringList shown;
    // The menu runs its own loop; a look at it from inside, then it closes.
    QTimer::singleShot(0, [&] {
      // If no menu is open, `shown` stays empty and the expectation below fails, instead of the
      // test waiting for a menu that never comes.
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (const QAction* a : menu->actions()) shown << a->text();
        // Closing the menu ends its loop, and only then does the keyClick() below return. The
        // timer therefore has to be started before the key is pressed.
        menu->close();
      }
    });
    QTest::keyClick(widget, c.keys.key(), c.keys.keyboardModifiers());
    EXPECT_TRUE(shown.contains(c.action)) << c.widget << " " << shown.join('|').toStdString();
  }
}

TEST_F(KeyboardTest, TheConfigurationDialogOpensWithTheKeysInItsFirstField) {
  ASSERT_NO_FATAL_FAILURE(open(kAllowConfig));
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(0));
  QTest::keyClick(form1.get(), Qt::Key_Tab);  // the focus somewhere in the main window
  QTest::mouseClick(find<QPushButton>("Button5"), Qt::LeftButton);
  form1->settle();
  ASSERT_TRUE(form2->isVisible());
  // Looked up in `form2` on purpose. The focus is waited for, since the dialog becomes the active
  // window only after it is shown.
  auto* first = find<QWidget>("ComboBox1", form2.get());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == first; }, 3000))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : "no focus");
  // Tab reaches the backlight's up-down, and its keys step it.
  const std::vector<std::string> expected{"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4",
                                          "ComboBox5", "UpDown1",   "CheckBox1", "CheckBox2",
                                          "UpDown2",   "CheckBox3"};
  std::vector<std::string> path{"ComboBox1"};
  // Presses Tab as often as there are further fields expected, so the path ends at CheckBox3
  // without going round the dialog.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    path.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(path, expected);
  auto* upDown = find<ui::UpDown>("UpDown1", form2.get());
  const int before = upDown->position();
  std::vector<int> clicked;
  QObject::connect(upDown, &ui::UpDown::clicked, [&](int p) { clicked.push_back(p); });
  upDown->setFocus(Qt::TabFocusReason);
  // Steps up unless the value is already at its maximum, where only a step down can change it.
  QTest::keyClick(upDown, before < upDown->maximum() ? Qt::Key_Up : Qt::Key_Down);
  // The whole list is compared: one key press must give exactly one signal, carrying the new
  // position. From 4 with room above, that is a list with the single entry 5.
  EXPECT_EQ(clicked, std::vector<int>{before < upDown->maximum() ? before + 1 : before - 1});
}

TEST_F(KeyboardTest, TheOtherDialogsOpenWithTheKeysInTheirFirstField) {
  ASSERT_NO_FATAL_FAILURE(open());
  QTest::keyClick(form1.get(), Qt::Key_K, Qt::ControlModifier);
  auto* connection = form1->findChild<ui::ConnectionDialog*>("ConnectionDialog");
  ASSERT_NE(connection, nullptr);
  // The field of the way chosen now: the port list (the device node field
  // where no row of it is chosen), the server's address or the scenario file.
  const bool rowChosen = connection->findChild<QListWidget*>("PortList")->currentRow() >= 0;
  QWidget* field = nullptr;
  // Pairs each choice button with the field that belongs to it and keeps the field of the button
  // that is checked. If none is checked, `field` stays null and the assertion below stops the
  // test.
  for (const auto& [choice, name] :
       {std::pair{"PortChoice", rowChosen ? "PortList" : "PortPaths"},
        std::pair{"ServerChoice", "ServerAddress"}, std::pair{"SimChoice", "ScenarioFile"}}) {
    if (connection->findChild<QAbstractButton*>(choice)->isChecked()) {
      field = connection->findChild<QWidget*>(name);
    }
  }
  // Remembered before the focus is awaited, because giving a list the focus could also select a
  // row in it and so change the choice.
  const std::optional<LinkSpec> chosen = connection->choice();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 3000))
      << field->objectName().toStdString();
  // Taking the keys changed nothing of the choice.
  EXPECT_EQ(connection->choice(), chosen);
  connection->reject();

  // One made-up difference is enough to give the dialogs a row to show. They are built directly,
  // so no verify or restore has to run.
  const std::vector<InstallationDifference> differences{
      {DifferenceKind::Changed, DeviceAddress{'Z', '0'}, "Level", "20", "13"}};
  ui::DifferencesDialog verify(differences, "site.mli", form1.get());
  ui::RestoreConfirmDialog confirm(differences, 1, "site.mli", form1.get());
  ui::RestoreSummaryDialog summary(RestoreSummary{{"Z0 Level"}, {}, {}}, true, "site.mli",
                                   form1.get());
  for (QDialog* dialog : std::initializer_list<QDialog*>{&verify, &confirm, &summary}) {
    dialog->show();
    // The table or list of what the dialog is about.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // The focus must be in the dialog now being shown and on an item view, the base class of
          // Qt's tables and lists. The window is checked as well, because the main window has
          // lists of its own.
          QWidget* focus = QApplication::focusWidget();
          return focus != nullptr && focus->window() == dialog &&
                 qobject_cast<QAbstractItemView*>(focus) != nullptr;
        },
        3000))
        << dialog->metaObject()->className();
    // Hidden before the next one is shown, so that the dialogs do not compete for the focus.
    dialog->hide();
  }
}

TEST_F(KeyboardTest, EveryControlHasANameForAScreenReader) {
  // Both settings are switched on so that the pages they allow are part of the check.
  ASSERT_NO_FATAL_FAILURE(open(std::string(kAllowConfig) + "\n" + kAllowUpdate));
  ASSERT_NO_FATAL_FAILURE(discoverAndSelect(0));
  std::vector<std::string> unnamed;
  for (QWidget* window : {static_cast<QWidget*>(form1.get()), static_cast<QWidget*>(form2.get())}) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // Sliders, which include scroll bars, and progress bars count even when they take no focus,
      // because they show a value that a screen reader has to announce with a name.
      const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractSlider*>(w) ||
                           qobject_cast<QProgressBar*>(w);
      // Qt's own parts of a control (a tab bar's scroll buttons, a combo
      // box's popup) are named by the control.
      if (!control || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      if (a == nullptr || a->text(QAccessible::Name).trimmed().isEmpty()) {
        // Collected instead of failing at the first one, so that a single run lists the controls
        // without a name, each with its window.
        unnamed.push_back(window->objectName().toStdString() + "." + w->objectName().toStdString());
      }
    }
  }
  EXPECT_TRUE(unnamed.empty()) << testing::PrintToString(unnamed);
}

}  // namespace
}  // namespace mlink
