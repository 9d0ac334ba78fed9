// The Installation view, offscreen, fed by the monitor on the simulated bus
// whose amplifier overheats and whose zone goes away: its rows, its plot with
// the threshold line, the alarm it signals and its CSV export.
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "monitor/installation_monitor.h"
#include "session/bus_session.h"
#include "session/timer_loop.h"
#include "session/timer_schedule.h"
#include "sim/sim_link_factory.h"
#include "support/away_link.h"
#include "support/build_paths.h"
#include "ui/installation_view.h"
#include "ui_fixture.h"

namespace mlink::ui {
namespace {

// The wall time in milliseconds that the virtual clock's zero is mapped to. now() adds the elapsed
// virtual time to it, so after a run to 180 s it returns 1'800'000'180'000.
constexpr std::int64_t kWallBase = 1'800'000'000'000;

// Lets a BusSession run without a user: a question for a file gets an empty optional, which means
// no file was chosen, and messages are dropped, so no call waits for an answer.
class NoDialogs final : public Dialogs {
 public:
  std::optional<std::string> chooseFile(FileDialogId, const std::string&) override { return {}; }
  void showMessage(const std::string&) override {}
  void showError(const std::string&) override {}
};

// The monitor on the overheating bus, as the window's bus thread runs it.
struct MonitoredBus {
  // Members are destroyed from the last to the first, so the monitor goes before the session whose
  // bus and device table it was given, and the session before its link. Keep that order when
  // adding a member.
  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<Link> link;
  VectorLog log;
  TimerSchedule timers{clock};
  NoDialogs dialogs;
  std::unique_ptr<BusSession> session;
  std::unique_ptr<InstallationMonitor> monitor;
  std::vector<Sample> samples;

  // `makeLink`: another link than the overheating bus.
  explicit MonitoredBus(const std::function<std::unique_ptr<Link>(VirtualClock&)>& makeLink = {}) {
    std::string error;
    // An empty std::function tests false, so a test that passes no argument gets the overheating
    // scenario, and one that passes a factory gets its own link on the same virtual clock.
    link = makeLink ? makeLink(clock)
                    : makeSimLink(mlink::test::sourceDir() + "/data/sim/overheat.json", false,
                                  clock, error);
    session = std::make_unique<BusSession>(*link, clock, log, timers, dialogs,
                                           SessionOptions{dir.path(), 1});
    session->open();
    // Virtual time runs until the start-up timer has stopped, with 10 s as the limit. Discovery
    // comes after it, and the monitor after discovery, because it is built on the session's device
    // table.
    runTimerLoop(*session, timers, 10'000, [this] { return !timers.running(TimerId::StartUp); });
    session->discover();
    monitor = std::make_unique<InstallationMonitor>(session->bus(), session->deviceTable(),
                                                    session->StateTexts(), clock, log);
    // Set before the monitor is enabled, so that the times of the samples and the result of now()
    // count from the same base.
    clock.setWallAtZero(kWallBase);
    monitor->onSample([this](const Sample& s) { samples.push_back(s); });
    // The monitor has no timer of its own here; the session's idle tick drives it. The link's
    // state is passed on first, so that the tick which follows already knows whether the link is
    // lost.
    session->setIdleTickHook([this] {
      monitor->linkChanged(session->linkState().phase != LinkPhase::Lost);
      monitor->idleTick();
    });
    // Enabled last: the sample callback and the idle hook are in place by now, so `samples` holds
    // the monitor's samples from the first one on.
    monitor->setEnabled(true);
  }
  // Passes the link's state along with the devices. The tests that call showDevices() with two
  // arguments leave that state at its default.
  void show(InstallationView& view) {
    view.showDevices(monitor->devices(), monitor->alarmActive(), monitor->linkUp());
  }
  // `ms` is a point on the virtual clock, not a duration: runUntil(29'000) followed by
  // runUntil(40'000) advances the second time by 11 s.
  void runUntil(std::int64_t ms) { runTimerLoop(*session, timers, ms); }
  std::int64_t now() { return kWallBase + clock.nowMs(); }
};

// A cell without an item reads as empty text, so a comparison with "" accepts both a missing item
// and an empty one.
QString cellText(const InstallationView& view, int row, int column) {
  const QTableWidgetItem* item = view.table()->item(row, column);
  return item ? item->text() : QString();
}

// Looks for the device's short name in the user data of column 0, since the visible text is longer
// ("Amplifier A1" for "A1"). The result is -1 when no row has it.
int rowOf(const InstallationView& view, const QString& device) {
  for (int r = 0; r < view.table()->rowCount(); ++r) {
    if (view.table()->item(r, 0)->data(Qt::UserRole).toString() == device) return r;
  }
  return -1;
}

// Finds a plotted line by its legend name, which carries the channel or the threshold, as in "ch 2
// °C". It is null when no series has the name or when the one that has it is not a line series.
const QLineSeries* seriesNamed(const InstallationView& view, const QString& name) {
  for (QAbstractSeries* s : view.plot()->chart()->series()) {
    if (s->name() == name) return qobject_cast<const QLineSeries*>(s);
  }
  return nullptr;
}

TEST(UiInstallationViewTest, RowsShowAnsweringSilentAndHotDevices) {
  MonitoredBus bus;
  InstallationView view;
  view.resize(900, 700);
  view.show();
  QSignalSpy alarms(&view, &InstallationView::alarmChanged);

  bus.runUntil(45'000);  // Z2 is away (20 s to 50 s); A1 not yet hot
  view.showDevices(bus.monitor->devices(), bus.monitor->alarmActive());
  ASSERT_EQ(view.table()->rowCount(), 5);
  EXPECT_EQ(cellText(view, 0, 0), "Source Control Z-A");
  EXPECT_EQ(cellText(view, 2, 0), "Amplifier A1");
  const int z2 = rowOf(view, "Z2");
  // Only the start of the text is compared, because a time follows it.
  EXPECT_TRUE(cellText(view, z2, 1).startsWith("not answering since "))
      << cellText(view, z2, 1).toStdString();
  EXPECT_EQ(view.table()->item(z2, 1)->foreground().color(), QColor(Qt::gray));
  // Z0 answered state 20 at 30 s: yellow, its code shown (no states.txt here).
  EXPECT_EQ(cellText(view, 0, 1), "state 20");
  EXPECT_EQ(view.table()->item(0, 1)->background().color(), QColor(255, 255, 0));
  // The cell names one channel, and the tooltip has the others too: channel 4 with its 50 °C is
  // looked for only there.
  EXPECT_EQ(cellText(view, rowOf(view, "A1"), 2), "ch 2: 65 °C");
  EXPECT_TRUE(view.table()->item(rowOf(view, "A1"), 2)->toolTip().contains("ch 4: 50 °C"));
  EXPECT_EQ(alarms.count(), 0);

  bus.runUntil(130'000);  // Z2 is back; A1 channel 2 passed 70 °C at 100 s
  view.showDevices(bus.monitor->devices(), bus.monitor->alarmActive());
  EXPECT_EQ(cellText(view, z2, 1), "state 10");
  const int a1 = rowOf(view, "A1");
  EXPECT_EQ(view.table()->item(a1, 2)->background().color(), QColor(255, 0, 0));
  // The spy has been listening since before the first showDevices(), so a count of one means that
  // the alarm was signalled on its change to on, not at each refresh.
  ASSERT_EQ(alarms.count(), 1);
  EXPECT_TRUE(alarms.front().front().toBool());
  view.showDevices(bus.monitor->devices(), bus.monitor->alarmActive());
  EXPECT_EQ(alarms.count(), 1);  // still on: said once
}

TEST(UiInstallationViewTest, ALostLinkAndADeviceNotCheckedYetAreNotShownAsAnswering) {
  MonitoredBus bus(
      [](VirtualClock& clock) { return std::make_unique<test::AwayLink>(clock, 30'000, 45'000); });
  InstallationView view;
  view.resize(900, 700);
  // Shown before the timer loop has run with the monitor enabled: the five devices are known from
  // discovery, but no round has asked them yet.
  bus.show(view);
  ASSERT_EQ(view.table()->rowCount(), 5);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(cellText(view, r, 1), "not checked yet") << r;
    EXPECT_EQ(view.table()->item(r, 1)->foreground().color(), QColor(Qt::gray));
  }

  // One second before the link goes away at 30 s. The loop below only rules out the two texts for
  // an unknown state, because the devices that answer need not share one text.
  bus.runUntil(29'000);
  bus.show(view);
  for (int r = 0; r < 5; ++r) {
    EXPECT_NE(cellText(view, r, 1), "not checked yet") << r;
    EXPECT_NE(cellText(view, r, 1), "link lost") << r;
  }
  const int a1 = rowOf(view, "A1");
  EXPECT_FALSE(cellText(view, a1, 2).isEmpty());

  bus.runUntil(40'000);  // away
  bus.show(view);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(cellText(view, r, 1), "link lost") << r;
    EXPECT_EQ(view.table()->item(r, 1)->foreground().color(), QColor(Qt::gray));
  }
  // The temperature read before the loss must go from the row as well, or an old reading would
  // look like a current one.
  EXPECT_EQ(cellText(view, a1, 2), "");

  // The link returns at 45 s; the 30 s after that leave time to find it again and to ask the
  // devices once more.
  bus.runUntil(75'000);  // back, and a round since
  bus.show(view);
  EXPECT_EQ(cellText(view, a1, 1), "answering");
  EXPECT_FALSE(cellText(view, a1, 2).isEmpty());
}

TEST(UiInstallationViewTest, PlotOfAnAmplifierWithItsThresholdAndCsvOfWhatItShows) {
  MonitoredBus bus;
  bus.runUntil(180'000);
  InstallationView view;
  view.resize(900, 700);
  view.show();
  view.showDevices(bus.monitor->devices(), bus.monitor->alarmActive());
  QSignalSpy wanted(&view, &InstallationView::samplesWanted);
  // Selecting a row makes the view ask its owner for samples. The signal carries the device and
  // the length of the range in milliseconds: one hour is 60 * 60 * 1000 = 3'600'000.
  view.table()->selectRow(rowOf(view, "A1"));
  ASSERT_EQ(wanted.count(), 1);
  EXPECT_EQ(wanted.front()[0].toString(), "A1");
  EXPECT_EQ(wanted.front()[1].toLongLong(), 3'600'000);

  // The samples are passed as the monitor gave them, not filtered by device, so choosing those of
  // A1 is left to the view. The count below is taken from the same list without the view's help.
  view.showSamples("A1", bus.samples, bus.now());
  const std::size_t a1Samples = static_cast<std::size_t>(std::count_if(
      bus.samples.begin(), bus.samples.end(), [](const Sample& s) { return s.device == "A1"; }));
  ASSERT_GT(a1Samples, 100u);
  // Each of the four channels has a temperature line and a meter line. Their points together must
  // equal the number of A1's samples, which fails if a sample is dropped or drawn twice.
  std::size_t plotted = 0;
  for (int c = 1; c <= 4; ++c) {
    const QLineSeries* t = seriesNamed(view, QString("ch %1 °C").arg(c));
    const QLineSeries* m = seriesNamed(view, QString("ch %1 meter").arg(c));
    ASSERT_TRUE(t && m) << c;
    plotted += static_cast<std::size_t>(t->count() + m->count());
  }
  EXPECT_EQ(plotted, a1Samples);
  // Searched from the end, since the samples were appended as they came: the first match is the
  // latest temperature of channel 2 and has to be the last point of its line.
  const auto last = std::find_if(bus.samples.rbegin(), bus.samples.rend(), [](const Sample& s) {
    return s.device == "A1" && s.quantity == ReadingId::Temperature && s.channel == 2;
  });
  const QLineSeries* hot = seriesNamed(view, "ch 2 °C");
  EXPECT_EQ(hot->at(hot->count() - 1).y(), last->value);
  const QLineSeries* line = seriesNamed(view, "threshold 70 °C");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->at(0).y(), 70.0);

  // Another threshold moves the line and goes to the owner.
  QSignalSpy thresholds(&view, &InstallationView::thresholdChanged);
  view.findChild<QSpinBox*>("ThresholdSpinBox")->setValue(75);
  ASSERT_EQ(thresholds.count(), 1);
  EXPECT_EQ(thresholds.front()[1].toInt(), 75);
  EXPECT_TRUE(seriesNamed(view, "threshold 75 °C"));

  test::TempDir dir;
  // The result is false when the file was written, hence the inverted assertion.
  ASSERT_FALSE(view.exportCsv(dir / "a1.csv"));
  const std::string csv = test::readFile(dir / "a1.csv");
  EXPECT_EQ(csv, view.shownCsv());
  // One line feed for the header and one for each sample, so 120 samples would give 121.
  EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), a1Samples + 1);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "time,device,quantity,channel,value");
  // The time comes before the first comma and is left out of the pattern. The value must be
  // written as 73, without decimals.
  EXPECT_NE(csv.find(",A1,temperature,2,73\n"), std::string::npos);
  EXPECT_EQ(csv.find(",A3,"), std::string::npos);

  // The README's picture: an hour of the overheating bus.
  if (const char* shot = std::getenv("MLINK_INSTALLATION_SCREENSHOT")) {
    // Continues on the same virtual clock from 180 s to the full hour, which fills the range the
    // plot shows.
    bus.runUntil(3'600'000);
    view.showDevices(bus.monitor->devices(), bus.monitor->alarmActive());
    view.showSamples("A1", bus.samples, bus.now());
    view.showMonitoring(true);
    view.showHistoryNote("History: ~/.local/share/morvaline-link/history.sqlite");
    QTest::qWait(100);
    view.grab().save(QString::fromLocal8Bit(shot));
  }
}

TEST(UiInstallationViewTest, RangeLimitsWhatIsShownAndAWeekIsThinnedForDrawing) {
  InstallationView view;
  view.resize(900, 700);
  std::vector<Sample> week;
  // Seven days of 86'400'000 ms after the base. With a sample each 10 s, the loop makes 60'480
  // instants, and with four channels 241'920 samples.
  constexpr std::int64_t kNow = kWallBase + 7 * 86'400'000LL;
  for (std::int64_t t = kWallBase + 10'000; t <= kNow; t += 10'000) {
    for (int c = 1; c <= 4; ++c) {
      // The last term runs through 0 to 6, so channel 1 swings between 40 + 1 + 0 = 41 and 40 + 1
      // + 6 = 47. These are the extremes looked for in the thinned line.
      week.push_back(
          {t, "A1", ReadingId::Temperature, c, 40.0 + c + static_cast<double>(t / 10'000 % 7)});
    }
  }
  view.setRange(InstallationView::Range::Week);
  view.showSamples("A1", week, kNow);
  const QLineSeries* ch1 = seriesNamed(view, "ch 1 °C");
  ASSERT_TRUE(ch1);
  // 60'480 points of the channel come down to about two thousand at most. The lower bound makes
  // sure that the line is not thinned away to a few points.
  EXPECT_LE(ch1->count(), 2002);
  EXPECT_GE(ch1->count(), 1000);
  // The thinning keeps the highest and lowest values.
  double low = 100;
  double high = 0;
  for (const QPointF& p : ch1->points()) {
    low = std::min(low, p.y());
    high = std::max(high, p.y());
  }
  EXPECT_EQ(low, 41.0);
  EXPECT_EQ(high, 47.0);
  // Thinning is for the drawing only: the CSV still has a line for each of the week's samples, and
  // the header.
  const std::string all = view.shownCsv();
  EXPECT_EQ(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')), week.size() + 1);

  // The range changes without another showSamples(), so the view has to cut the hour out of the
  // samples it already holds. An hour in steps of 10 s has 360 intervals and therefore 361
  // instants; with four channels and the header that gives 361 * 4 + 1 = 1445 lines.
  view.setRange(InstallationView::Range::Hour);
  const std::string hour = view.shownCsv();
  // Both ends of the hour are in it.
  EXPECT_EQ(std::count(hour.begin(), hour.end(), '\n'), 361 * 4 + 1);
}

}  // namespace
}  // namespace mlink::ui
