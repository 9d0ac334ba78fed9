// The window over a pseudo-terminal to mlink-sim on the busy bus, paced as a
// 9600-baud line, with the installation monitor on and the configuration
// dialog open: after every selection of a zone, each value the panel and the
// dialog show as read is that zone's own, as mlink-sim's truth file says.
// The wall remote's reports and the zones' acknowledgements of them fall
// between and into the window's exchanges and the monitor's.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <csignal>
#include <map>

#include "support/bus_truth.h"
#include "support/mlink_sim_process.h"
#include "support/scoped_env.h"
#include "support/window_truth.h"
#include "ui/installation_view.h"
#include "ui/installation_window.h"
#include "ui_fixture.h"

namespace mlink::ui {
namespace {

using sim::InterfaceType;

constexpr int kSelections = 100;

class WindowTruthTest : public ::testing::TestWithParam<InterfaceType> {};

TEST_P(WindowTruthTest, EverySelectionOfAZoneShowsThatZonesOwnValues) {
  test::TempDir data;
  test::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
  test::WindowFixture f;
  test::writeStateTexts(f.dir.path());
  const std::filesystem::path truthFile = f.dir / "truth.json";
  test::MlinkSimProcess sim(test::scenarioFileOn("busy.json", GetParam(), f.dir.path()).string(),
                            {}, {"--pace", "--truth", truthFile.string()});
  ASSERT_FALSE(sim.path().empty()) << "mlink-sim did not start";
  const auto truth = [&] {
    std::filesystem::remove(truthFile);
    sim.signal(SIGUSR1);
    return test::awaitTruthFile(truthFile);
  };

  f.openOn({LinkType::Port, sim.path()});
  ASSERT_TRUE(f.waitForInterface());
  f.find<QPushButton>("Button1")->click();
  auto* list = f.find<QListWidget>("ListBox1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 5; }, 30000));

  auto* window = f.form1->findChild<InstallationWindow*>("InstallationWindow");
  ASSERT_NE(window, nullptr);
  window->button()->click();
  window->view()->findChild<QCheckBox*>("MonitorCheckBox")->click();

  const std::optional<nlohmann::json> before = truth();
  ASSERT_TRUE(before);
  test::ShownTally shown;
  for (int i = 0; i < kSelections; ++i) {
    // The technician's click comes at any moment of the bus thread's ticks:
    // after a tick whose sniffer step took a remote's report, the zone's
    // acknowledgement of it waits on the line for whoever reads next.
    QTest::qWait(30 + (i * 37) % 200);
    const std::string zone = i % 2 == 0 ? "Z0" : "Z2";
    const auto items = list->findItems(zone == "Z0" ? "Source Control Z-A" : "Source Control Z-C",
                                       Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.front()).center());
    f.settle();
    if (i == 0) {
      f.find<QPushButton>("Button5")->click();  // "Change Config": the dialog stays open
      f.settle();
    }
    test::compareZoneShown(*f.form1, *f.form2, (*before)[zone], zone,
                           "selection " + std::to_string(i), shown);
  }
  // The remotes only ever repeat what their zones hold: the truth is the same
  // at the end, and every shown value had to equal it.
  const std::optional<nlohmann::json> after = truth();
  ASSERT_TRUE(after);
  for (const char* zone : {"Z0", "Z2"}) {
    nlohmann::json a = (*after)[zone];
    nlohmann::json b = (*before)[zone];
    for (const char* key : {"status", "statusChanges"}) {
      a.erase(key);
      b.erase(key);
    }
    EXPECT_EQ(a, b) << zone;
  }
  EXPECT_TRUE(shown.wrong.empty())
      << shown.wrong.size() << " wrong of " << shown.compared << ", first: " << shown.wrong.front();
  // Most of what was shown was read: the check compared values, not greyed
  // controls.
  EXPECT_GT(shown.compared, 10 * shown.unread)
      << shown.compared << " compared, " << shown.unread << " unread";
}

INSTANTIATE_TEST_SUITE_P(InterfaceKinds, WindowTruthTest,
                         ::testing::Values(InterfaceType::Packet, InterfaceType::Direct),
                         [](const auto& info) {
                           return info.param == InterfaceType::Packet ? "PacketInterface"
                                                                      : "SerialAdapter";
                         });

}  // namespace
}  // namespace mlink::ui
