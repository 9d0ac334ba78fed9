// A soak of what the window shows against the truth: mlink-sim --pace serves
// the busy bus behind a pseudo-terminal (each interface kind for half the
// time), and the window on it, offscreen, with the installation monitor on
// and the configuration dialog open, is clicked from zone 0 to zone 2 and
// back at moments that vary, as a technician's clicks fall anywhere between
// the bus thread's ticks. After every selection each value the main window
// and the dialog show as read is compared with the zone's own, from
// mlink-sim's truth file (SIGUSR1); a greyed control counts as unread.
//
// Usage: window_truth_soak_bench [SECONDS]
//   SECONDS: default 600, shared by the two interface kinds.
// Prints, per kind and in all: selections, values compared, wrong values
// (with the first few), unread share, and the bus counters of the window.
#include <QCheckBox>
#include <QPushButton>
#include <csignal>
#include <cstdio>
#include <random>

#include "support/bus_truth.h"
#include "support/mlink_sim_process.h"
#include "support/temp_dir.h"
#include "support/window_truth.h"
#include "ui/installation_view.h"
#include "ui/installation_window.h"
#include "window_bench_support.h"

namespace {

using mlink::bench::PacedWindow;
using mlink::sim::InterfaceType;
namespace test = mlink::test;

struct Soak {
  long selections = 0;
  test::ShownTally shown;
  mlink::BusCounters counters;
  bool ok = true;
};

Soak soak(InterfaceType kind, int seconds) {
  Soak result;
  test::TempDir dir;
  test::writeStateTexts(dir.path());
  const std::filesystem::path truthFile = dir / "truth.json";
  test::MlinkSimProcess sim(test::scenarioFileOn("busy.json", kind, dir.path()).string(), {},
                            {"--pace", "--truth", truthFile.string()});
  const auto truth = [&] {
    std::filesystem::remove(truthFile);
    sim.signal(SIGUSR1);
    return test::awaitTruthFile(truthFile);
  };
  PacedWindow window(sim.path());
  if (sim.path().empty() || !window.ok() || !window.waitForInterface()) {
    std::fprintf(stderr, "no window on the simulated bus\n");
    result.ok = false;
    return result;
  }
  mlink::ui::TForm1& form = window.form();
  form.runOnBus([](mlink::WindowSession& w) { w.session().discover(); });
  auto* installation = form.findChild<mlink::ui::InstallationWindow*>("InstallationWindow");
  if (!installation) {
    std::fprintf(stderr, "no way to the installation monitor\n");
    result.ok = false;
    return result;
  }
  installation->button()->click();
  installation->view()->findChild<QCheckBox*>("MonitorCheckBox")->click();
  const std::optional<nlohmann::json> before = truth();
  if (!before) {
    std::fprintf(stderr, "mlink-sim wrote no truth\n");
    result.ok = false;
    return result;
  }

  std::mt19937 random(14);
  std::uniform_int_distribution<int> pause(0, 400);
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < seconds * 1000LL) {
    const bool z0 = result.selections % 2 == 0;
    PacedWindow::run(pause(random));
    window.select({'Z', z0 ? '0' : '2'});
    form.settle();
    if (result.selections == 0) {
      form.findChild<QPushButton*>("Button5")->click();  // "Change Config"
      form.settle();
    }
    const std::string zone = z0 ? "Z0" : "Z2";
    test::compareZoneShown(form, window.dialog(), (*before)[zone], zone,
                           std::to_string(elapsed.elapsed() / 1000) + " s", result.shown);
    ++result.selections;
  }
  // The remotes only repeat what their zones hold: the truth must not have
  // moved, or the comparison would not be fair.
  const std::optional<nlohmann::json> after = truth();
  for (const char* zone : {"Z0", "Z2"}) {
    nlohmann::json a = after ? (*after)[zone] : nlohmann::json();
    nlohmann::json b = (*before)[zone];
    for (const char* key : {"status", "statusChanges"}) {
      a.erase(key);
      b.erase(key);
    }
    if (a != b) {
      std::fprintf(stderr, "%s changed during the soak\n", zone);
      result.ok = false;
    }
  }
  result.counters = form.view().counters;
  return result;
}

void print(const char* name, const Soak& s) {
  const long shown = s.shown.compared + s.shown.unread;
  std::printf("%-18s %6ld selections, %7ld values compared, %ld wrong, %.2f %% unread\n", name,
              s.selections, s.shown.compared, static_cast<long>(s.shown.wrong.size()),
              shown == 0 ? 0.0 : 100.0 * static_cast<double>(s.shown.unread) / shown);
  for (std::size_t i = 0; i < s.shown.wrong.size() && i < 5; ++i) {
    std::printf("  wrong: %s\n", s.shown.wrong[i].c_str());
  }
  std::printf("  %s\n", mlink::busCountersText(s.counters).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 600;
  test::TempDir data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  QApplication application(argc, argv);
  const Soak packet = soak(InterfaceType::Packet, seconds / 2);
  print("packet interface", packet);
  const Soak direct = soak(InterfaceType::Direct, seconds - seconds / 2);
  print("serial adapter", direct);
  const long wrong = static_cast<long>(packet.shown.wrong.size() + direct.shown.wrong.size());
  std::printf("in all: %ld values compared, %ld wrong\n",
              packet.shown.compared + direct.shown.compared, wrong);
  return packet.ok && direct.ok && wrong == 0 ? 0 : 1;
}
