// The log's storage and view: every line comes back exactly as appended,
// with its kinds and time, however often it repeats and wherever its blocks
// end; the view follows the newest line only while it is scrolled to the
// end, and copies what is selected; times are shown and saved only when
// switched on; search steps through the lines shown and the filter hides
// only what it should, in the window on the simulated bus too.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_link.h"
#include "ui/log_lines.h"
#include "ui/log_panel.h"
#include "ui/log_view.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtEnvironment);

std::vector<std::string> linesOf(const ui::LogLines& log) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < log.size(); ++i) lines.emplace_back(log[i]);
  return lines;
}

TEST(LogLinesTest, EveryLineComesBackAsAppended) {
  // Repeats (kept as references), texts that share a lookup slot, empty
  // lines, a text longer than a block, and enough of everything to cross
  // the blocks of both texts and line references.
  std::vector<std::string> appended;
  const std::string longText(100'000, 'x');
  for (int i = 0; i < 40'000; ++i) {
    switch (i % 7) {
      case 0:
        appended.push_back("Request: <A1.R1,t1-??>");
        break;
      case 1:
        appended.push_back("Response: <R1.A1,At-" + std::to_string(i % 100) + ">");
        break;
      case 2:
        appended.push_back("distinct line " + std::to_string(i));
        break;
      case 3:
        appended.emplace_back();
        break;
      case 4:
        appended.push_back(i % 5000 == 4 ? longText + std::to_string(i) : "Sniff: <Z0.R0,LA-15>");
        break;
      case 5:
        appended.push_back("temperature " +
                           std::string(1 + i % 300, static_cast<char>('a' + i % 26)));
        break;
      default:
        appended.push_back("Ümlaut °C \xE2\x82\xAC " + std::to_string(i % 13));
        break;
    }
  }
  ui::LogLines log;
  for (const std::string& line : appended) log.append(line);
  ASSERT_EQ(log.size(), appended.size());
  EXPECT_EQ(linesOf(log), appended);
  EXPECT_EQ(log[appended.size()], "");  // past the end: nothing, not a crash

  std::string joined;
  for (const std::string& line : appended) joined += line + '\n';
  EXPECT_EQ(log.text(), joined);
}

TEST(LogLinesTest, KindsAndTimesStayWithTheirLines) {
  // Enough lines to cross a block of entries; kinds of every combination,
  // times over the whole day, repeated texts with different kinds.
  struct Appended {
    std::string text;
    LineKinds kinds;
    std::uint32_t time;
  };
  std::vector<Appended> appended;
  for (std::uint32_t i = 0; i < 20'000; ++i) {
    appended.push_back({i % 3 == 0 ? "Request: <A1.R1,t1-??>" : "line " + std::to_string(i),
                        static_cast<LineKinds>(i % 16), (i * 4'321'777U) % 86'400'000U});
  }
  ui::LogLines log;
  for (const Appended& a : appended) log.append(a.text, a.kinds, a.time);
  ASSERT_EQ(log.size(), appended.size());
  for (std::size_t i = 0; i < appended.size(); ++i) {
    ASSERT_EQ(log[i], appended[i].text) << i;
    ASSERT_EQ(log.kinds(i), appended[i].kinds) << i;
    ASSERT_EQ(log.time(i), appended[i].time) << i;
  }
  // Kinds grow; the text and the time stay.
  log.addKinds(3, kLineError);
  EXPECT_EQ(log.kinds(3), appended[3].kinds | kLineError);
  EXPECT_EQ(log[3], appended[3].text);
  EXPECT_EQ(log.time(3), appended[3].time);
}

TEST(LogLinesTest, TheStampedTextBeginsEachLineWithItsTime) {
  ui::LogLines log;
  log.append("Request: <Z0.R0,LA-20>", kLineExchange | kLineRequest, 3'723'004);
  log.append("", kLineNote, 86'399'999);
  log.append("Discovery started.", kLineNote, 0);
  EXPECT_EQ(log.text(), "Request: <Z0.R0,LA-20>\n\nDiscovery started.\n");
  EXPECT_EQ(
      log.text(true),
      "01:02:03.004 Request: <Z0.R0,LA-20>\n23:59:59.999 \n00:00:00.000 Discovery started.\n");
}

TEST(LogLinesTest, TheDevicesOfALineAreThePartiesOfItsFrames) {
  struct Case {
    const char* line;
    bool request;
    std::vector<std::string> all;
    std::vector<std::string> own;
  };
  const Case cases[] = {
      {"Request: <A1.R1,t1-??>", true, {"A1", "R1"}, {}},
      {"Response: <R1.A1,t1-34>", false, {"R1", "A1"}, {"A1"}},
      {"Sniff: <Z0.R0,LA-15>", false, {"Z0", "R0"}, {"R0"}},
      {"Response: <R0.Z0,LN-01> <-- PARAMETER NOT SUPPORTED", false, {"R0", "Z0"}, {"Z0"}},
      {"Sniff: <ZA.S5,SA-07>", false, {"S5"}, {"S5"}},  // to every Z: no device
      {"Sniff: <Z0.R", false, {}, {}},                  // cut off
      {"Discovery started.", false, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::devicesOfLine(c.line, c.request, false), c.all) << c.line;
    EXPECT_EQ(ui::devicesOfLine(c.line, c.request, true), c.own) << c.line;
  }
}

TEST(LogLinesTest, TheLineCountKeepsThousandsApart) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1 000"}, {12345, "12 345"}, {1234567, "1 234 567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(ui::groupedNumber(n).toStdString(), text) << n;
}

TEST(LogLinesTest, AnEmptyLogHasNoText) {
  ui::LogLines log;
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(log.text(), "");
}

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(400, 120);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  void append(int count, const std::string& prefix = "line ") {
    for (int i = 0; i < count; ++i) view.appendLine(prefix + std::to_string(i));
  }
  QScrollBar* bar() { return view.verticalScrollBar(); }

  ui::LogView view;
};

TEST_F(LogViewTest, FollowsTheNewestLineOnlyWhileScrolledToTheEnd) {
  append(200);
  // The lines are there at once; the scroll bar learns of them when the
  // event loop runs.
  EXPECT_EQ(view.lineCount(), 200U);
  EXPECT_EQ(view.line(199).toStdString(), "line 199");
  QCoreApplication::processEvents();
  ASSERT_GT(bar()->maximum(), 0);
  EXPECT_EQ(bar()->value(), bar()->maximum());
  EXPECT_EQ(view.firstVisibleLine() + static_cast<std::size_t>(bar()->pageStep()), 200U);

  // Scrolled back to read, the view stays while lines come in.
  bar()->setValue(10);
  append(50, "more ");
  QCoreApplication::processEvents();
  EXPECT_EQ(view.firstVisibleLine(), 10U);
  EXPECT_EQ(bar()->maximum() + bar()->pageStep(), 250);

  // At the end again, it follows again.
  QTest::keyClick(&view, Qt::Key_End);
  append(5, "last ");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar()->value(), bar()->maximum());
  EXPECT_EQ(view.firstVisibleLine() + static_cast<std::size_t>(bar()->pageStep()), 255U);
}

TEST_F(LogViewTest, ATextWithLineFeedsBecomesOneLinePerPart) {
  view.appendLine("first\nsecond\n");
  ASSERT_EQ(view.lineCount(), 3U);
  EXPECT_EQ(view.line(0).toStdString(), "first");
  EXPECT_EQ(view.line(1).toStdString(), "second");
  EXPECT_EQ(view.line(2).toStdString(), "");
  EXPECT_EQ(view.text(), "first\nsecond\n\n");
}

TEST_F(LogViewTest, SelectedRowsAreCopied) {
  append(3);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.selectedText(), "");
  const int row = view.fontMetrics().lineSpacing();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, row / 2));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, row + row / 2));
  EXPECT_EQ(view.selectedText(), "line 0\nline 1\n");
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "line 0\nline 1");

  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.selectedText(), "line 0\nline 1\nline 2\n");
}

TEST_F(LogViewTest, TimesAreShownAndSavedOnlyWhenSwitchedOn) {
  view.appendLine("Request: <Z0.R0,LA-20>", kLineExchange | kLineRequest, 3'723'004);
  view.appendLine("log saved to x.txt");  // stamped now
  QCoreApplication::processEvents();
  ASSERT_FALSE(view.timeShown());
  EXPECT_EQ(view.text(), "Request: <Z0.R0,LA-20>\nlog saved to x.txt\n");

  // Switched on from the log's own menu.
  std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
  auto* toggle = menu->findChild<QAction*>("ShowTimeAction");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(view.timeShown());
  const QStringList saved = QString::fromStdString(view.text()).split('\n');
  ASSERT_EQ(saved.size(), 3);
  EXPECT_EQ(saved[0].toStdString(), "01:02:03.004 Request: <Z0.R0,LA-20>");
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d log saved to x\\.txt$")
                  .match(saved[1])
                  .hasMatch())
      << saved[1].toStdString();
  // The line itself stays as it came.
  EXPECT_EQ(view.line(0).toStdString(), "Request: <Z0.R0,LA-20>");

  view.setTimeShown(false);
  EXPECT_EQ(view.text(), "Request: <Z0.R0,LA-20>\nlog saved to x.txt\n");
}

TEST_F(LogViewTest, SearchStepsThroughTheMatchesRoundTheEnd) {
  // Matches at lines 5, 50 and 150 (letter case aside), none elsewhere.
  for (int i = 0; i < 200; ++i) {
    view.appendLine(i == 5 || i == 150 ? "Response: <R1.A1,t1-34>"
                    : i == 50          ? "response: <r1.a1,T1-35>"
                                       : "line " + std::to_string(i));
  }
  QCoreApplication::processEvents();
  bar()->setValue(0);
  view.setSearchText("r1.A1");
  EXPECT_EQ(view.matchCount(), 3U);
  EXPECT_EQ(view.currentMatch(), ui::LogView::kNone);

  const auto inView = [this](std::size_t line) {
    return line >= view.firstVisibleLine() &&
           line < view.firstVisibleLine() + static_cast<std::size_t>(bar()->pageStep());
  };
  struct Step {
    bool forward;
    std::size_t line;
    std::size_t number;
  };
  const Step steps[] = {{true, 5, 1},    {true, 50, 2},  {true, 150, 3}, {true, 5, 1},
                        {false, 150, 3}, {false, 50, 2}, {false, 5, 1}};
  for (const Step& step : steps) {
    ASSERT_TRUE(step.forward ? view.findNext() : view.findPrevious());
    EXPECT_EQ(view.currentMatch(), step.line);
    EXPECT_EQ(view.currentMatchNumber(), step.number);
    // The match is the selected line, and in view.
    EXPECT_EQ(view.selectedText(), view.line(step.line).toStdString() + "\n");
    EXPECT_TRUE(inView(step.line)) << step.line << " first " << view.firstVisibleLine();
  }

  view.setSearchText("nowhere");
  EXPECT_EQ(view.matchCount(), 0U);
  EXPECT_FALSE(view.findNext());
  EXPECT_FALSE(view.findPrevious());
}

TEST_F(LogViewTest, TheFilterHidesLinesByKindAndDevice) {
  struct Line {
    const char* text;
    LineKinds kinds;
  };
  const Line lines[] = {
      {"Discovery started.", kLineNote},
      {"Request: <A1.R1,t1-??>", kLineExchange | kLineRequest},
      {"Response: <R1.A1,t1-34>", kLineExchange},
      {"Request: <Z1.R1,SA-??>", kLineExchange | kLineRequest},  // marked failed below
      {"Sniff: <Z0.R0,LA-15>", kLineReport},
      {"Response: <R0.Z0,LA-15>", kLineExchange | kLineReport},
      {"Response: <R0.Z0,LN-01> <-- PARAMETER NOT SUPPORTED", kLineExchange | kLineError},
      {"no Interface found", kLineError},
      {"Monitor: A1 answers again", kLineNote},
      {"A12 is no device of this bus", kLineNote},
  };
  for (const Line& l : lines) view.appendLine(l.text, l.kinds, 0);
  view.markRequestFailed();
  QCoreApplication::processEvents();
  const std::string all = view.text();

  using Kind = ui::LogFilter::Kind;
  struct Case {
    ui::LogFilter filter;
    std::vector<std::size_t> shown;
  };
  const Case cases[] = {
      {{Kind::All, ""}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {{Kind::Exchanges, ""}, {1, 2, 3, 5, 6}},
      {{Kind::Reports, ""}, {4, 5}},
      {{Kind::Errors, ""}, {3, 6, 7}},
      {{Kind::Device, "A1"}, {1, 2, 8}},
      {{Kind::Device, "Z0"}, {4, 5, 6}},
      {{Kind::Device, "R0"}, {4, 5, 6}},
      {{Kind::Device, "S5"}, {}},
  };
  for (const Case& c : cases) {
    view.setFilter(c.filter);
    QCoreApplication::processEvents();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < view.lineCount(); ++i) {
      if (view.isShown(i)) shown.push_back(i);
    }
    EXPECT_EQ(shown, c.shown) << c.filter.device << static_cast<int>(c.filter.kind);
    EXPECT_EQ(view.shownCount(), c.shown.size());
    // The scroll bar counts the rows shown; every line stays in the log.
    EXPECT_EQ(static_cast<std::size_t>(bar()->maximum() + bar()->pageStep()),
              std::max<std::size_t>(c.shown.size(), static_cast<std::size_t>(bar()->pageStep())));
    EXPECT_EQ(view.lineCount(), std::size(lines));
    EXPECT_EQ(view.text(), all);
  }
  EXPECT_EQ(view.devicesSeen(), (std::vector<std::string>{"A1", "R0", "Z0"}));
}

TEST_F(LogViewTest, ALineThatComesLaterJoinsTheFilterAndTheSearch) {
  view.setFilter({ui::LogFilter::Kind::Errors, ""});
  view.setSearchText("A3");
  view.appendLine("Request: <A3.R3,t1-??>", kLineExchange | kLineRequest, 0);
  view.appendLine("Discovery finished.", kLineNote, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.shownCount(), 0U);
  EXPECT_EQ(view.matchCount(), 0U);
  // No answer came: the request is among the errors from now on.
  view.markRequestFailed();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.shownCount(), 1U);
  EXPECT_TRUE(view.isShown(0));
  EXPECT_EQ(view.matchCount(), 1U);
  EXPECT_TRUE(view.findNext());
  EXPECT_EQ(view.currentMatch(), 0U);
}

// The panel around the log, driven from the keyboard.
class LogPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(520, 200);
    panel = new ui::LogPanel(&window);
    panel->resize(520, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view = panel->view();
    for (int i = 0; i < 30; ++i) {
      view->appendLine(
          i % 10 == 3 ? "Sniff: <Z0.R0,LA-" + std::to_string(i) + ">" : "line " + std::to_string(i),
          i % 10 == 3 ? kLineReport : kLineNote, 0);
    }
    QCoreApplication::processEvents();
    view->setFocus();
  }
  template <typename T>
  T* find(const char* name) {
    return panel->findChild<T*>(name);
  }
  std::string status() { return find<QLabel>("LogFindStatus")->text().toStdString(); }

  QWidget window;
  ui::LogPanel* panel = nullptr;
  ui::LogView* view = nullptr;
};

TEST_F(LogPanelTest, CtrlFOpensTheFindBarAndKeysStepThroughTheMatches) {
  auto* edit = find<QLineEdit>("LogFindEdit");
  ASSERT_FALSE(panel->findBarOpen());
  QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(panel->findBarOpen());
  EXPECT_TRUE(edit->hasFocus());

  // Typing finds the first match from the reader's place on.
  view->verticalScrollBar()->setValue(0);
  QTest::keyClicks(edit, "sniff");
  EXPECT_EQ(view->currentMatch(), 3U);
  EXPECT_EQ(status(), "1 of 3");

  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::size_t line;
    const char* status;
  };
  const Key keys[] = {{Qt::Key_Return, {}, 13, "2 of 3"},
                      {Qt::Key_F3, {}, 23, "3 of 3"},
                      {Qt::Key_Return, {}, 3, "1 of 3"},
                      {Qt::Key_Return, Qt::ShiftModifier, 23, "3 of 3"},
                      {Qt::Key_F3, Qt::ShiftModifier, 13, "2 of 3"}};
  for (const Key& k : keys) {
    QTest::keyClick(edit, k.key, k.modifiers);
    EXPECT_EQ(view->currentMatch(), k.line) << k.key;
    EXPECT_EQ(status(), k.status) << k.key;
  }
  QTest::keyClicks(edit, "x");
  EXPECT_EQ(status(), "not found");

  // Escape closes the bar, ends the marking and gives the log the focus.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(panel->findBarOpen());
  EXPECT_FALSE(edit->isVisible());
  EXPECT_TRUE(view->searchText().isEmpty());
  EXPECT_TRUE(view->hasFocus());
}

TEST_F(LogPanelTest, TheCountAndTheTimeBoxFollowTheLog) {
  auto* count = find<QLabel>("LogCountLabel");
  EXPECT_EQ(count->text().toStdString(), "30 lines");
  for (int i = 0; i < 1000; ++i) view->appendLine("more");
  QCoreApplication::processEvents();
  EXPECT_EQ(count->text().toStdString(), "1 030 lines");

  auto* filter = find<QComboBox>("LogFilterBox");
  filter->setCurrentIndex(filter->findText("Reports"));
  EXPECT_EQ(view->filter().kind, ui::LogFilter::Kind::Reports);
  EXPECT_EQ(count->text().toStdString(), "3 of 1 030 lines");
  // The devices seen are offered as filters.
  const int r0 = filter->findText("Device R0");
  ASSERT_GE(r0, 0);
  filter->setCurrentIndex(r0);
  EXPECT_EQ(view->filter(), (ui::LogFilter{ui::LogFilter::Kind::Device, "R0"}));
  EXPECT_EQ(count->text().toStdString(), "3 of 1 030 lines");

  auto* time = find<QCheckBox>("LogTimeBox");
  EXPECT_FALSE(time->isChecked());
  time->click();
  EXPECT_TRUE(view->timeShown());
  view->setTimeShown(false);  // as from the log's menu
  EXPECT_FALSE(time->isChecked());
}

}  // namespace
}  // namespace mlink
