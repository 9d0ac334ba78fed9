// The log's storage and view: every line comes back exactly as appended,
// however often it repeats and wherever its blocks end; the view follows the
// newest line only while it is scrolled to the end, and copies what is
// selected.
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "ui/log_lines.h"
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

}  // namespace
}  // namespace mlink
