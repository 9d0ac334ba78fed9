// Live control in the window, offscreen on the in-process simulated bus: the
// state read fills the panel and the dialog, a user's change goes out once on
// the next tick, and values the program sets are never sent back.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include "sim/sim_link.h"
#include "ui/form_style.h"
#include "ui/log_view.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

const auto* const kQt = ::testing::AddGlobalTestEnvironment(new test::QtEnvironment);

class ControlWindowTest : public ::testing::Test {
 protected:
  test::WindowFixture f;

  void SetUp() override {
    f.open();
    ASSERT_TRUE(f.waitForInterface());
    QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
    f.settle();
    auto* list = f.find<QListWidget>("ListBox1");
    ASSERT_GT(list->count(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    f.settle();
    ASSERT_EQ(f.form1->view().model.devices.selectedRow, 0);
  }

  sim::SourceControllerConfig zone() {
    return f.sim([](SimBus& b) { return b.sourceController('0')->state(); });
  }
  bool levelPending() {
    return f.session([](BusSession& s) { return s.poll().pending.LevelChanged; });
  }

  // Log lines that start with `prefix`.
  int count(const std::string& prefix) {
    int n = 0;
    const auto* log = f.find<ui::LogView>("LogMemo");
    for (std::size_t i = 0; i < log->lineCount(); ++i) {
      if (log->line(i).toStdString().rfind(prefix, 0) == 0) ++n;
    }
    return n;
  }
};

TEST_F(ControlWindowTest, SelectingZ0FillsThePanelAndTheDialogFromTheDevice) {
  const auto z0 = zone();
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar1")->value(), 33 - z0.level);
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar2")->value(), 33 - z0.mic);
  EXPECT_EQ(f.find<QCheckBox>("CheckBox1")->isChecked(), z0.muted);
  EXPECT_EQ(f.find<QComboBox>("ComboBox2")->count(), 8);
  EXPECT_EQ(f.find<QComboBox>("ComboBox2")->currentIndex(), z0.source);
  for (int n = 0; n < 5; ++n) {
    const std::string name = "ComboBox" + std::to_string(n + 1);
    EXPECT_EQ(f.find<QComboBox>(name.c_str(), f.form2.get())->currentIndex(),
              z0.labels[static_cast<std::size_t>(n)]);
  }
  EXPECT_EQ(f.find<QLineEdit>("Edit1", f.form2.get())->text().toInt(), z0.backlight);
  EXPECT_EQ(f.find<QCheckBox>("CheckBox1", f.form2.get())->isChecked(), z0.ir == 1);
  // The values the read set raised nothing.
  EXPECT_FALSE(levelPending());
  EXPECT_EQ(f.find<QLabel>("ZConfigLabel", f.form2.get())->text(), "0");
}

TEST_F(ControlWindowTest, TheSelectedDevicesPageComesForwardAndAmplifierFadersFollowIt) {
  auto* pages = f.find<QTabWidget>("PageControl1");
  EXPECT_EQ(pages->currentIndex(), 0);
  auto* list = f.find<QListWidget>("ListBox1");
  QTest::keyClick(list, Qt::Key_Down);  // keyboard selections read the device too
  QTest::keyClick(list, Qt::Key_Down);
  f.settle();
  ASSERT_EQ(f.form1->view().model.devices.selectedRow, 2);  // A1
  EXPECT_EQ(pages->currentIndex(), 1);
  const auto a1 = f.sim([](SimBus& b) { return b.amplifier('1')->state(); });
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar3")->value(), a1.levels[0]);
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar4")->value(), a1.levels[1]);
}

TEST_F(ControlWindowTest, MovingTheLevelBarSendsOneExchangeOnTheNextTick) {
  const int before = count("Request: <Z0.R0,LA-");
  f.find<QScrollBar>("ScrollBar1")->setValue(10);  // as a drag does: valueChanged
  f.find<QScrollBar>("ScrollBar1")->setValue(13);
  ASSERT_TRUE(QTest::qWaitFor([&] { return count("Request: <Z0.R0,LA-") > before; }, 3000));
  // Five more ticks: the cycle would have sent a second exchange by then.
  ASSERT_TRUE(ui::waitForTimerRuns(*f.form1, TimerId::Com, 5));
  EXPECT_EQ(count("Request: <Z0.R0,LA-"), before + 1);
  EXPECT_EQ(count("Request: <Z0.R0,LA-20>"), 1);
  EXPECT_EQ(zone().level, 20);
}

TEST_F(ControlWindowTest, AReportFromTheWallRemoteMovesTheBarWithoutAnExchangeBack) {
  const int before = count("Request: <Z0.R0,LA-");
  ASSERT_TRUE(f.sim([](SimBus& b) { return b.injectFrame("<Z0.R0,LA-15>"); }));
  auto* bar = f.find<QScrollBar>("ScrollBar1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 18; }, 3000));
  // Five more ticks: the cycle would have sent a second exchange by then.
  ASSERT_TRUE(ui::waitForTimerRuns(*f.form1, TimerId::Com, 5));
  EXPECT_EQ(count("Request: <Z0.R0,LA-"), before);
  EXPECT_FALSE(levelPending());
}

TEST_F(ControlWindowTest, TheDialogsIrBoxesGoToTheZoneAndToItsRemote) {
  auto* zoneIr = f.find<QCheckBox>("CheckBox1", f.form2.get());
  const bool zoneWas = zoneIr->isChecked();
  const int zoneBefore = count("Request: <Z0.R0,C2-");  // the state read's query
  zoneIr->click();
  f.settle();
  // The pending code shows as a small grey digit until the cycle sends it.
  auto* code = f.find<QLabel>("ZConfigLabel", f.form2.get());
  EXPECT_EQ(code->text(), "2");
  EXPECT_EQ(code->palette().color(QPalette::WindowText), ui::kCodeLabelColour);
  EXPECT_LT(code->font().pointSize(), f.form2->font().pointSize());
  const int zoneWanted = zoneWas ? 0 : 1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return zone().ir == zoneWanted; }, 3000));
  ASSERT_TRUE(ui::waitForTimerRuns(*f.form1, TimerId::Com, 3));
  EXPECT_EQ(count("Request: <Z0.R0,C2-"), zoneBefore + 1);
  EXPECT_EQ(f.find<QLabel>("ZConfigLabel", f.form2.get())->text(), "0");

  auto* remoteIr = f.find<QCheckBox>("CheckBox3", f.form2.get());
  const bool remoteWas = remoteIr->isChecked();
  const int remoteBefore = count("Request: <R0.R0,C2-");
  remoteIr->click();
  const int remoteWanted = remoteWas ? 0 : 1;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return f.sim([](SimBus& b) { return b.wallRemote('0')->state().ir; }) == remoteWanted;
      },
      3000));
  EXPECT_EQ(count("Request: <R0.R0,C2-"), remoteBefore + 1);
}

}  // namespace
}  // namespace mlink
