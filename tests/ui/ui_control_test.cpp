// Live control in the window, offscreen on the in-process simulated bus: the
// state read fills the panel and the dialog, a user's change goes out once on
// the next tick, and values the program sets are never sent back.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include "sim/sim_link.h"
#include "ui/form_style.h"
#include "ui/log_view.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

class ControlWindowTest : public ::testing::Test {
 protected:
  test::WindowFixture f;

  void SetUp() override {
    f.open();
    ASSERT_TRUE(f.waitForInterface());
    ASSERT_NO_FATAL_FAILURE(f.discoverAndSelect(0));
  }

  sim::SourceControllerConfig zone() {
    return f.sim([](SimBus& b) { return b.sourceController('0')->state(); });
  }
  bool levelPending() {
    return f.session([](BusSession& s) { return s.model().pending.has({SettingId::Level}); });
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

// Rows of the demo bus: Z0, Z2, A1 (four channels), A3 (two), S5.
constexpr int kRowZ2 = 1;
constexpr int kRowA1 = 2;
constexpr int kRowA3 = 3;

// A control that holds no value of the selected device is greyed at its
// empty value; channels an amplifier does not have are not shown.
TEST_F(ControlWindowTest, NoFieldShowsAValueOfTheDeviceSelectedBefore) {
  auto* list = f.find<QListWidget>("ListBox1");
  const auto select = [&](int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    f.settle();
  };
  const auto edit = [&](const char* name) { return f.find<QLineEdit>(name); };
  const char* temperatures[] = {"Edit6", "Edit7", "Edit8", "Edit9"};
  const char* faders[] = {"ScrollBar3", "ScrollBar4", "ScrollBar5", "ScrollBar6"};
  const char* meters[] = {"ProgressBar2", "ProgressBar3", "ProgressBar4", "ProgressBar5"};

  // A1: four channels, polled.
  select(kRowA1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return edit("Edit9")->isEnabled() && edit("Edit9")->text().endsWith(" °C"); }, 5000));
  for (const char* name : faders) EXPECT_FALSE(f.find<QScrollBar>(name)->isHidden()) << name;
  EXPECT_NE(edit("Edit5")->text().toStdString(), "offline");

  // A3 with the poll at rest: its faders are its own, and what is not read
  // yet (temperatures, meters, status) shows nothing of A1.
  f.onBus([](WindowSession& w) { w.session().timers().stop(TimerId::Com); });
  select(kRowA3);
  const auto a3 = f.sim([](SimBus& b) { return b.amplifier('3')->state(); });
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar3")->value(), a3.levels[0]);
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar4")->value(), a3.levels[1]);
  for (std::size_t c = 0; c < 4; ++c) {
    const bool absent = c >= 2;
    EXPECT_EQ(edit(temperatures[c])->isHidden(), absent) << c;
    EXPECT_EQ(f.find<QScrollBar>(faders[c])->isHidden(), absent) << c;
    EXPECT_EQ(f.find<QProgressBar>(meters[c])->isHidden(), absent) << c;
    if (absent) continue;
    EXPECT_FALSE(edit(temperatures[c])->isEnabled()) << c;
    EXPECT_EQ(edit(temperatures[c])->text().toStdString(), "- °C") << c;
    EXPECT_FALSE(f.find<QProgressBar>(meters[c])->isEnabled()) << c;
    EXPECT_EQ(f.find<QProgressBar>(meters[c])->value(), 0) << c;
    EXPECT_TRUE(f.find<QScrollBar>(faders[c])->isEnabled()) << c;
  }
  EXPECT_EQ(edit("Edit5")->text(), "");  // not read, and never "offline" of a device that answers
  EXPECT_FALSE(edit("Edit5")->isEnabled());
  f.onBus([](WindowSession& w) { w.session().timers().start(TimerId::Com); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit("Edit7")->isEnabled(); }, 5000));
  EXPECT_TRUE(edit("Edit7")->text().endsWith(" °C"));
  EXPECT_TRUE(edit("Edit8")->isHidden());

  // Back on a zone, then the link goes: the other zone shows nothing of Z0.
  select(0);
  ASSERT_TRUE(f.find<QScrollBar>("ScrollBar1")->isEnabled());
  f.sim([](SimBus& b) {
    b.unplug();
    return true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.form1->view().link.phase == LinkPhase::Lost; }, 5000));
  select(kRowZ2);
  EXPECT_EQ(f.find<QTabWidget>("PageControl1")->currentIndex(), 0);
  EXPECT_EQ(edit("Edit10")->text(), "");
  EXPECT_FALSE(edit("Edit10")->isEnabled());
  auto* source = f.find<QComboBox>("ComboBox2");
  EXPECT_EQ(source->currentIndex(), -1);
  EXPECT_FALSE(source->isEnabled());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(source->itemText(i), "") << i;
  for (const char* name : {"ScrollBar1", "ScrollBar2", "ScrollBar7"}) {
    EXPECT_EQ(f.find<QScrollBar>(name)->value(), 0) << name;
    EXPECT_FALSE(f.find<QScrollBar>(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(f.find<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_FALSE(f.find<QCheckBox>("CheckBox1")->isEnabled());
  for (const char* name : {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "ComboBox5"}) {
    EXPECT_EQ(f.find<QComboBox>(name, f.form2.get())->currentIndex(), -1) << name;
    EXPECT_FALSE(f.find<QComboBox>(name, f.form2.get())->isEnabled()) << name;
  }
  EXPECT_EQ(f.find<QLineEdit>("Edit1", f.form2.get())->text(), "");
  for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3"}) {
    EXPECT_FALSE(f.find<QCheckBox>(name, f.form2.get())->isEnabled()) << name;
  }
}

// IR off and then paging off, both before the next tick: each goes out on a
// tick of its own, IR first, and the dialog's digit shows the one due next.
TEST_F(ControlWindowTest, TwoDialogChangesInsideOneTickBothReachTheZoneInOrder) {
  ASSERT_EQ(zone().ir, 1);
  ASSERT_EQ(zone().paging, 1);
  // The poll rests while both clicks go in, so they surely fall into one
  // tick interval.
  f.onBus([](WindowSession& w) { w.session().timers().stop(TimerId::Com); });
  f.find<QCheckBox>("CheckBox1", f.form2.get())->click();  // "enable IR"
  f.find<QCheckBox>("CheckBox2", f.form2.get())->click();  // "enable Paging"
  f.settle();
  auto* code = f.find<QLabel>("ZConfigLabel", f.form2.get());
  EXPECT_EQ(code->text(), "2");
  EXPECT_TRUE(f.session([](BusSession& s) { return s.changePending(SettingId::Paging, 0); }));

  const int irBefore = count("Request: <Z0.R0,C2-");
  const int pagingBefore = count("Request: <Z0.R0,C3-");
  f.onBus([](WindowSession& w) { w.session().timers().start(TimerId::Com); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return zone().paging == 0; }, 3000));
  EXPECT_EQ(zone().ir, 0);
  EXPECT_EQ(count("Request: <Z0.R0,C2-"), irBefore + 1);
  EXPECT_EQ(count("Request: <Z0.R0,C3-"), pagingBefore + 1);
  // On the wire in the order of the table: IR, then paging.
  const auto* log = f.find<ui::LogView>("LogMemo");
  std::vector<std::string> commands;
  for (std::size_t i = 0; i < log->lineCount(); ++i) {
    const std::string line = log->line(i).toStdString();
    for (const char* sent : {"Request: <Z0.R0,C2-00>", "Request: <Z0.R0,C3-00>"}) {
      if (line.rfind(sent, 0) == 0) commands.emplace_back(sent);
    }
  }
  EXPECT_EQ(commands,
            (std::vector<std::string>{"Request: <Z0.R0,C2-00>", "Request: <Z0.R0,C3-00>"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return code->text() == "0"; }, 3000));
}

}  // namespace
}  // namespace mlink
