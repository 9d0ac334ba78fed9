// The window on a busy bus, offscreen: wall remotes and zones talk while the
// window waits for its answers, and the panels show only their own device's
// values; the status line's tooltip tells how the exchanges went.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <set>

#include "sim/sim_link.h"
#include "support/build_paths.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

class BusyWindowTest : public ::testing::Test {
 protected:
  test::WindowFixture f;

  void SetUp() override {
    f.open(mlink::test::sourceDir() + "/data/sim/busy.json");
    ASSERT_TRUE(f.waitForInterface());
    QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
    f.settle();
  }

  void select(const QString& row) {
    auto* list = f.find<QListWidget>("ListBox1");
    const QList<QListWidgetItem*> items = list->findItems(row, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << row.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.front()).center());
    f.settle();
  }
};

TEST_F(BusyWindowTest, TheSourceControllerPanelShowsOnlyItsZonesValues) {
  select("Source Control Z-A");
  // Five seconds of the poll cycle, looked at every 100 ms.
  for (int i = 0; i < 50; ++i) {
    f.settle();
    const auto z0 = f.sim([](SimBus& bus) { return bus.sourceController('0')->state(); });
    EXPECT_EQ(f.find<QScrollBar>("ScrollBar1")->value(), 33 - z0.level);
    EXPECT_EQ(f.find<QScrollBar>("ScrollBar2")->value(), 33 - z0.mic);
    EXPECT_EQ(f.find<QScrollBar>("ScrollBar7")->value(), 33 - z0.pgm);
    EXPECT_EQ(f.find<QCheckBox>("CheckBox1")->isChecked(), z0.muted);
    EXPECT_EQ(f.find<QComboBox>("ComboBox2")->currentIndex(), z0.source);
    for (int n = 0; n < 5; ++n) {
      const std::string name = "ComboBox" + std::to_string(n + 1);
      EXPECT_EQ(f.find<QComboBox>(name.c_str(), f.form2.get())->currentIndex(),
                z0.labels[static_cast<std::size_t>(n)]);
    }
    QTest::qWait(100);
  }
  // The zone's wall remote kept talking: the exchanges met frames that were
  // not their answer, and the status line's tooltip says so.
  EXPECT_GT(f.form1->view().counters.notTheAnswer, 0u);
  const QString tip = f.find<QLabel>("LinkStatus")->toolTip();
  EXPECT_TRUE(tip.contains(" frames not the answer")) << tip.toStdString();
}

TEST_F(BusyWindowTest, TheAmplifierPanelShowsOnlyItsAmplifiersTemperatures) {
  select("Amplifier A1");
  int shown = 0;
  // Two polls of temperatures and meters (at once, then about every 3 s).
  for (int i = 0; i < 40; ++i) {
    QTest::qWait(100);
    f.settle();
    for (int c = 0; c < 4; ++c) {
      const std::string name = "Edit" + std::to_string(6 + c);
      const std::string text = f.find<QLineEdit>(name.c_str())->text().toStdString();
      if (text == "- °C" || !text.ends_with(" °C")) continue;
      const std::set<std::string> possible = f.sim([c](SimBus& bus) {
        const sim::Amplifier& a1 = *bus.amplifier('1');
        const std::int64_t now = bus.sinceStartMs();
        std::set<std::string> all;
        for (std::int64_t t = now - 4000; t <= now; t += 50) {
          all.insert(std::to_string(a1.temperature(c, t)) + " °C");
        }
        return all;
      });
      EXPECT_TRUE(possible.contains(text)) << "channel " << c << ": " << text;
      ++shown;
    }
  }
  EXPECT_GT(shown, 0);
}

}  // namespace
}  // namespace mlink
