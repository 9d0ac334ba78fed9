// The log's storage and view: every line comes back exactly as appended,
// with its kinds and time, however often it repeats and wherever its blocks
// end; the view follows the newest line only while it is scrolled to the
// end, and copies what is selected; times are shown and saved only when
// switched on; search steps through the lines shown and the filter hides
// only what it should, in the window on the simulated bus too.
#include <QAction>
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
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/link_registry.h"
#include "sim/sim_link.h"
#include "support/temp_dir.h"
#include "ui/Unit1.h"
#include "ui/log_lines.h"
#include "ui/log_panel.h"
#include "ui/log_view.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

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

// The log of the window on the simulated bus: a discovery (with devices
// that do not answer), the sniffer's report of the wall remote, and the
// filters over all of it.
class WindowLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    link = makeLink(LinkRequest{.link = {LinkType::Sim, ""}}, clock, error);
    ASSERT_TRUE(link) << error;
    form1 = std::make_unique<ui::TForm1>(*link, clock, SessionOptions{dir.path()}, &dialogs);
    form1->show();
    ASSERT_TRUE(ui::waitForInterface(*form1));
    QTest::mouseClick(find<QPushButton>("Button1"), Qt::LeftButton);
    form1->settle();
    auto* list = find<QListWidget>("ListBox1");
    ASSERT_GT(list->count(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    form1->settle();
    QTest::mouseClick(find<QPushButton>("Button4"), Qt::LeftButton);  // the sniffer on
    form1->settle();
    bool injected = false;
    form1->runOnBus([&](WindowSession&) {
      injected = dynamic_cast<SimLink&>(*link).bus().injectFrame("<Z0.R0,LA-15>");
    });
    ASSERT_TRUE(injected);
    ASSERT_TRUE(QTest::qWaitFor([this] { return has("Sniff: <Z0.R0,LA-15>"); }, 5000));
    // Nothing is under way on the bus now; what it logged is in the window.
    form1->settle();
    log = find<ui::LogView>("LogMemo");
    for (std::size_t i = 0; i < log->lineCount(); ++i) lines.push_back(log->line(i).toStdString());
  }
  void TearDown() override {
    if (form1) form1->close();
    form1.reset();
  }
  template <typename T>
  T* find(const char* name) {
    T* w = form1->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  bool has(const std::string& line) {
    const auto* view = form1->findChild<ui::LogView*>("LogMemo");
    for (std::size_t i = 0; i < view->lineCount(); ++i) {
      if (view->line(i).toStdString() == line) return true;
    }
    return false;
  }
  static bool startsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
  }
  // The lines shown, by number.
  std::vector<std::size_t> shown() const {
    std::vector<std::size_t> numbers;
    for (std::size_t i = 0; i < log->lineCount(); ++i) {
      if (log->isShown(i)) numbers.push_back(i);
    }
    return numbers;
  }
  std::vector<std::size_t> where(const std::function<bool(std::size_t)>& fits) const {
    std::vector<std::size_t> numbers;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (fits(i)) numbers.push_back(i);
    }
    return numbers;
  }

  test::TempDir dir;
  SteadyClock clock;
  test::AnsweringDialogs dialogs;
  std::unique_ptr<Link> link;
  std::unique_ptr<ui::TForm1> form1;
  ui::LogView* log = nullptr;
  std::vector<std::string> lines;
};

TEST_F(WindowLogTest, EachFilterHidesOnlyWhatItShould) {
  // From the texts: a request that no response follows went unanswered, a
  // response with the device's reason was refused; the sniffer's lines are
  // the frames devices sent on their own.
  const auto exchange = [&](std::size_t i) {
    return startsWith(lines[i], "Request: ") || startsWith(lines[i], "Response: ");
  };
  const auto unanswered = [&](std::size_t i) {
    return startsWith(lines[i], "Request: ") &&
           (i + 1 == lines.size() || !startsWith(lines[i + 1], "Response: "));
  };
  const auto error = [&](std::size_t i) {
    return unanswered(i) ||
           (startsWith(lines[i], "Response: ") && lines[i].find(" <-- ") != std::string::npos);
  };
  const auto report = [&](std::size_t i) { return startsWith(lines[i], "Sniff: "); };
  const auto a1 = [&](std::size_t i) {
    return lines[i].find("<A1.") != std::string::npos || lines[i].find(".A1,") != std::string::npos;
  };
  // The run has each of them, and absent devices among the requests.
  ASSERT_FALSE(where(exchange).empty());
  ASSERT_FALSE(where(unanswered).empty());
  ASSERT_FALSE(where(report).empty());
  ASSERT_FALSE(where(a1).empty());
  ASSERT_TRUE(has("Discovery finished."));

  auto* box = find<QComboBox>("LogFilterBox");
  struct Case {
    const char* entry;
    std::function<bool(std::size_t)> fits;
  };
  const std::string all = log->text();
  const Case cases[] = {
      {"Exchanges", exchange},
      {"Reports", report},
      {"Errors", error},
      {"Device A1", a1},
      {"All lines", [](std::size_t) { return true; }},
  };
  for (const Case& c : cases) {
    const int row = box->findText(c.entry);
    ASSERT_GE(row, 0) << c.entry;
    box->setCurrentIndex(row);
    EXPECT_EQ(shown(), where(c.fits)) << c.entry;
    // Every line stays in the log, and in what "Save log..." writes.
    EXPECT_EQ(log->lineCount(), lines.size()) << c.entry;
    EXPECT_EQ(log->text(), all) << c.entry;
  }

  // Only devices that put a frame on the bus are offered: not the absent
  // ones that were asked in vain.
  std::vector<std::string> offered;
  for (int i = 0; i < box->count(); ++i) offered.push_back(box->itemText(i).toStdString());
  for (const char* device : {"Device Z0", "Device Z2", "Device A1", "Device R0", "Device S5"}) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), device), offered.end()) << device;
  }
  for (std::size_t i : where(unanswered)) {
    const std::string device = "Device " + lines[i].substr(10, 2);  // "Request: <Z1."
    EXPECT_EQ(std::find(offered.begin(), offered.end(), device), offered.end()) << device;
  }
}

TEST_F(WindowLogTest, SaveLogWritesTimesOnlyWhenTheyAreShown) {
  const auto saved = [this](const char* name) {
    const auto path = dir.path() / name;
    dialogs.answers.push_back(path.string());
    find<QAction>("SaveLogAction")->trigger();
    return test::readFile(path);
  };
  std::string joined;
  for (const std::string& line : lines) joined += line + '\n';
  // Filtered or not, the file holds every line as it was logged.
  auto* box = find<QComboBox>("LogFilterBox");
  box->setCurrentIndex(box->findText("Errors"));
  const std::string plain = saved("plain.txt");
  EXPECT_EQ(plain.substr(0, joined.size()), joined);

  find<QCheckBox>("LogTimeBox")->click();
  ASSERT_TRUE(log->timeShown());
  const QStringList stamped = QString::fromStdString(saved("stamped.txt")).split('\n');
  ASSERT_GT(stamped.size(), static_cast<qsizetype>(lines.size()));
  const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const QString& row = stamped[static_cast<qsizetype>(i)];
    EXPECT_TRUE(time.match(row.left(13)).hasMatch()) << row.toStdString();
    EXPECT_EQ(row.mid(13).toStdString(), lines[i]);
  }
}

}  // namespace
}  // namespace mlink
