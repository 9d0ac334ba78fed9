// The window over a pseudo-terminal to mlink-sim on the busy bus, paced as a
// 9600-baud line, with the installation monitor on and the configuration
// dialog open: after every selection of a zone, each value the panel and the
// dialog show as read is that zone's own, as mlink-sim's truth file says.
// The wall remote's reports and the zones' acknowledgements of them fall
// between and into the window's exchanges and the monitor's.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <csignal>
#include <map>

#include "support/bus_truth.h"
#include "support/mlink_sim_process.h"
#include "support/scoped_env.h"
#include "ui/installation_view.h"
#include "ui/installation_window.h"
#include "ui_fixture.h"

namespace mlink::ui {
namespace {

using sim::InterfaceType;

constexpr int kSelections = 100;

// What a control shows as the control position of a setting; none while it
// is greyed as not read.
std::optional<int> shownPosition(QWidget* w) {
  if (!w || !w->isEnabled()) return std::nullopt;
  if (auto* bar = qobject_cast<QScrollBar*>(w)) return bar->value();
  if (auto* list = qobject_cast<QComboBox*>(w)) return list->currentIndex();
  if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked() ? 1 : 0;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
  }
  return std::nullopt;
}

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

  auto* monitorButton = f.find<QPushButton>("MonitorButton");
  ASSERT_NE(monitorButton, nullptr);
  monitorButton->click();
  auto* window = f.form1->findChild<InstallationWindow*>("InstallationWindow");
  ASSERT_NE(window, nullptr);
  window->view()->findChild<QCheckBox*>("MonitorCheckBox")->click();

  const std::optional<nlohmann::json> before = truth();
  ASSERT_TRUE(before);
  // Each setting of a zone and the control that shows it.
  const auto controlOf = [&](const Setting& s, std::size_t item) -> QWidget* {
    QWidget* form2 = f.form2.get();
    switch (s.id) {
      case SettingId::Source:
        return f.find<QComboBox>("ComboBox2");
      case SettingId::Level:
        return f.find<QScrollBar>("ScrollBar1");
      case SettingId::Mute:
        return f.find<QCheckBox>("CheckBox1");
      case SettingId::Mic:
        return f.find<QScrollBar>("ScrollBar2");
      case SettingId::Pgm:
        return f.find<QScrollBar>("ScrollBar7");
      case SettingId::Label:
        return f.find<QComboBox>(("ComboBox" + std::to_string(item + 1)).c_str(), form2);
      case SettingId::Backlight:
        return f.find<QLineEdit>("Edit1", form2);
      case SettingId::Ir:
        return f.find<QCheckBox>("CheckBox1", form2);
      case SettingId::Paging:
        return f.find<QCheckBox>("CheckBox2", form2);
      case SettingId::RemoteBacklight:
        return f.find<QLineEdit>("Edit2", form2);
      case SettingId::RemoteIr:
        return f.find<QCheckBox>("CheckBox3", form2);
      case SettingId::AmpLevel:
        return nullptr;
    }
    return nullptr;
  };

  int compared = 0;
  int unread = 0;
  std::vector<std::string> wrong;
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
    for (const Setting& s : settingsTable()) {
      if (s.deviceType != DeviceType::SourceController) continue;
      for (std::size_t item = 0; item < s.items(); ++item) {
        const std::optional<int> shown = shownPosition(controlOf(s, item));
        if (!shown) {
          ++unread;
          continue;
        }
        int expected = positionOf(s, test::trueValue((*before)[zone], s, item));
        if (s.isSwitch()) expected = expected != 0 ? 1 : 0;
        ++compared;
        if (*shown != expected) {
          wrong.push_back(zone + " " + s.cliNameOf(item) + " shows " + std::to_string(*shown) +
                          ", the zone holds " + std::to_string(expected) + " (selection " +
                          std::to_string(i) + ")");
        }
      }
    }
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
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong of " << compared
                             << ", first: " << wrong.front();
  // Most of what was shown was read: the check compared values, not greyed
  // controls.
  EXPECT_GT(compared, 10 * unread) << compared << " compared, " << unread << " unread";
}

INSTANTIATE_TEST_SUITE_P(InterfaceKinds, WindowTruthTest,
                         ::testing::Values(InterfaceType::Packet, InterfaceType::Direct),
                         [](const auto& info) {
                           return info.param == InterfaceType::Packet ? "PacketInterface"
                                                                      : "SerialAdapter";
                         });

}  // namespace
}  // namespace mlink::ui
