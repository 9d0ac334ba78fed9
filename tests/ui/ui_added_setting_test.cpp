// The window's side of a setting added as one row of the settings table
// (tests/support/added_rows.h, the command line's side in
// tests/added_setting_test.cpp): the amplifier page builds a control for
// each of its channels from the row, shows the device's value there, sends a
// change of it in the poll cycle, and gives it a place in the Tab order and a
// name for a screen reader.
#include <QAccessible>
#include <QScrollBar>
#include <QSpinBox>

#include "sim/sim_link.h"
#include "support/added_rows.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

class AddedSettingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form1 = std::make_unique<ui::TForm1>(link, clock, SessionOptions{dir.path()});
    form2 = std::make_unique<ui::TForm2>(*form1, form1.get());
    form1->attachConfigDialog(form2.get());
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    ASSERT_TRUE(ui::waitForInterface(*form1));
    QTest::mouseClick(find<QAbstractButton>("Button1"), Qt::LeftButton);
    form1->settle();
  }
  void TearDown() override {
    form1->close();
    form2.reset();
    form1.reset();
  }

  template <typename T>
  T* find(const char* name) {
    return form1->findChild<T*>(name);
  }
  void select(const char* row) {
    auto* list = find<QListWidget>("ListBox1");
    const QList<QListWidgetItem*> items = list->findItems(row, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << row;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.front()).center());
    form1->settle();
  }
  std::array<int, 4> simBass(char index) {
    std::array<int, 4> values{};
    form1->runOnBus([&](WindowSession&) {
      values = link.bus().amplifier(index)->state().channelSettings.front().values;
    });
    return values;
  }

  // The table is in place before the window is built and after it is gone.
  std::vector<Setting> table = test::tableWithBass();
  ScopedSettingsTable scoped{table};
  test::TempDir dir;
  SteadyClock clock;
  SimLink link{test::demoWithBassAndPower(), clock, false};
  std::unique_ptr<ui::TForm1> form1;
  std::unique_ptr<ui::TForm2> form2;
};

TEST_F(AddedSettingWindowTest, EachChannelShowsTheAmplifiersValueAndSendsAChange) {
  select("Amplifier A1");
  const char* names[] = {"amp-bass-1", "amp-bass-2", "amp-bass-3", "amp-bass-4"};
  for (int c = 0; c < 4; ++c) {
    auto* bass = find<QSpinBox>(names[c]);
    ASSERT_NE(bass, nullptr) << names[c];
    EXPECT_TRUE(bass->isVisible()) << names[c];
    EXPECT_TRUE(bass->isEnabled()) << names[c];
    EXPECT_EQ(bass->value(), 12 + c) << names[c];
    EXPECT_EQ(bass->minimum(), 0);
    EXPECT_EQ(bass->maximum(), 24);
    EXPECT_EQ(bass->accessibleName(), QString("Bass ") + QChar('A' + c));
  }

  find<QSpinBox>("amp-bass-3")->setValue(20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return simBass('1')[2] == 20; }, 5000));
  EXPECT_EQ(simBass('1'), (std::array<int, 4>{12, 13, 20, 15}));
  // The change is the only one: the other channels and the levels stay.
  form1->settle();
  EXPECT_EQ(find<QSpinBox>("amp-bass-3")->value(), 20);
  EXPECT_EQ(find<QScrollBar>("ScrollBar5")->value(), 14);
}

TEST_F(AddedSettingWindowTest, ATwoChannelAmplifierHasNoBassOnChannelsThreeAndFour) {
  select("Amplifier A3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QSpinBox>("amp-bass-3")->isHidden(); }, 5000));
  EXPECT_TRUE(find<QSpinBox>("amp-bass-4")->isHidden());
  EXPECT_FALSE(find<QSpinBox>("amp-bass-2")->isHidden());
  EXPECT_EQ(find<QSpinBox>("amp-bass-2")->value(), 13);
}

TEST_F(AddedSettingWindowTest, TabReachesEachBassAfterItsChannelsFader) {
  select("Amplifier A1");
  // A temperature not read yet is greyed, and Tab passes it by.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("Edit9")->isEnabled(); }, 10000));
  find<QScrollBar>("ScrollBar3")->setFocus(Qt::TabFocusReason);
  std::vector<std::string> path;
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A number field takes the keys in its own line edit.
    QWidget* focus = QApplication::focusWidget();
    if (auto* spin = qobject_cast<QSpinBox*>(focus->parentWidget())) focus = spin;
    path.push_back(focus->objectName().toStdString());
  }
  EXPECT_EQ(path, (std::vector<std::string>{"amp-bass-1", "Edit7", "ScrollBar4", "amp-bass-2",
                                            "Edit8", "ScrollBar5"}));
}

}  // namespace
}  // namespace mlink
