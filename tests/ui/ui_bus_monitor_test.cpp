// The decoded bus monitor, offscreen on the in-process simulated bus of each
// interface kind: the program's exchanges, a refusal and a wall remote's
// report as rows; the filter, the pause and the export; and its table on its
// own, with the ring of rows it keeps.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim/sim_link.h"
#include "support/build_paths.h"
#include "ui/bus_monitor.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

// The decoded cells of one row. Time and Frame are left out, so a row can be compared without
// knowing when it came or its exact bytes. The defaulted comparison needs all six to match, so an
// expected row must spell an empty value as "".
struct Shown {
  std::string from, to, setting, channel, value, answer;
  bool operator==(const Shown&) const = default;
};

// The rows the table shows, read through its model as the view reads them.
std::vector<Shown> tableRows(const QTableView* table) {
  const QAbstractItemModel* m = table->model();
  const auto cell = [m](int row, int column) {
    return m->data(m->index(row, column), Qt::DisplayRole).toString().toStdString();
  };
  std::vector<Shown> rows;
  // With a filter set, the model's rows are the filtered ones, so the result holds what passes the
  // filter and not all that is kept.
  for (int r = 0; r < m->rowCount(); ++r) {
    // The cells fill Shown by position. All six are strings, so a swapped pair would still compile
    // and only make comparisons fail.
    rows.push_back({cell(r, ui::FrameRowModel::From), cell(r, ui::FrameRowModel::To),
                    cell(r, ui::FrameRowModel::Setting), cell(r, ui::FrameRowModel::Channel),
                    cell(r, ui::FrameRowModel::Value), cell(r, ui::FrameRowModel::Answer)});
  }
  return rows;
}

// An exact match anywhere in the table, whatever its place or number. An older identical row
// satisfies it too, so a test that waits for a new row needs a value not yet seen.
bool has(const std::vector<Shown>& rows, const Shown& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The window on the demo bus behind the packet interface, or on the same
// devices behind a direct serial adapter, with Z0 selected and the monitor
// open.
class BusMonitorWindowTest : public ::testing::TestWithParam<std::string> {
 protected:
  test::WindowFixture f;
  ui::BusMonitor* monitor = nullptr;
  QTableView* table = nullptr;

  // The order matters: the monitor is opened before Button1 is clicked and a row is selected, so
  // the frames of the discovery and of the first state read are already in the table when a test
  // body begins. Each settle() lets one step finish before the next looks at its result.
  void SetUp() override {
    f.open(GetParam());
    ASSERT_TRUE(f.waitForInterface());
    // An empty parameter stands for the packet interface, a path for the direct adapter. The check
    // below stops the test if the simulated bus came up as the other kind.
    const bool packet = GetParam().empty();
    ASSERT_EQ(f.sim([](SimBus& b) { return b.interfaceType(); }),
              packet ? sim::InterfaceType::Packet : sim::InterfaceType::Direct);
    ASSERT_FALSE(tapped());  // nothing watches before the monitor opens
    f.find<QPushButton>("BusMonitorButton")->click();
    monitor = f.form1->findChild<ui::BusMonitor*>("BusMonitor");
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(monitor->isVisible());
    table = monitor->findChild<QTableView*>("BusMonitorTable");
    f.settle();
    ASSERT_TRUE(tapped());
    QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
    f.settle();
    auto* list = f.find<QListWidget>("ListBox1");
    ASSERT_GT(list->count(), 0);
    list->setCurrentRow(0);
    f.settle();
    ASSERT_EQ(f.form1->view().model.devices.selectedRow, 0);
  }

  // A null tap pointer on the adapter means that nobody watches the frames.
  bool tapped() {
    return f.session([](BusSession& s) { return s.adapter().frameTap() != nullptr; });
  }
  // Waits until the table shows `row`.
  bool waitForRow(const Shown& row) {
    // The table is read anew at each poll while events keep running, so rows still on their way
    // can arrive. After 5 seconds without the row the result is false.
    return QTest::qWaitFor([&] { return has(tableRows(table), row); }, 5000);
  }
  void sendRaw(const char* frame) {
    f.find<QLineEdit>("Edit12")->setText(frame);
    f.find<QPushButton>("Button8")->click();
    f.settle();
  }
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  void report(const char* frame) {
    ASSERT_TRUE(f.sim([frame](SimBus& b) { return b.injectFrame(frame); }));
  }
};

TEST_P(BusMonitorWindowTest, AnExchangeARefusalAndAReportBecomeDecodedRows) {
  // The level bar: 13 from the top is the device's 20.
  f.find<QScrollBar>("ScrollBar1")->setValue(10);
  // The bar runs against the level: position 13 is 33 - 13 = 20, and position 10 is 23. Only the
  // row for 20 is waited for, so it does not matter here whether 23 went out as well.
  f.find<QScrollBar>("ScrollBar1")->setValue(13);
  // A command and its reply are two rows with From and To exchanged, and both carry the outcome.
  EXPECT_TRUE(waitForRow({"PC as R0", "Z0", "Level", "A", "20", "ack"}));
  EXPECT_TRUE(waitForRow({"Z0", "PC as R0", "Level", "A", "20", "ack"}));

  // The request's row keeps the 40 that was asked for, while the reply's row has an empty value;
  // both name the refusal.
  sendRaw("<Z0.R0,LA-40>");
  EXPECT_TRUE(waitForRow({"PC as R0", "Z0", "Level", "A", "40", "refused: INVALID VALUE"}));
  EXPECT_TRUE(waitForRow({"Z0", "PC as R0", "Level", "A", "", "refused: INVALID VALUE"}));

  // The bytes name R0 as the sender, as the program's own frames do. This one was heard and not
  // sent, so its row says plain "R0" instead of "PC as R0", and "report" instead of "ack".
  report("<Z0.R0,LA-15>");
  EXPECT_TRUE(waitForRow({"R0", "Z0", "Level", "A", "15", "report"}));

  // The state read of Z0 asked its settings by name, and the temperature
  // of an amplifier reads in degrees.
  const std::vector<Shown> rows = tableRows(table);
  EXPECT_TRUE(has(rows, {"PC as R0", "Z0", "Mic", "1", "query", "ack"}));
  EXPECT_TRUE(has(rows, {"PC as R0", "R0", "R-Backlight", "1", "query", "ack"}));
  // The simulator's present value is compared with a reply shown earlier. That holds because
  // nothing in this test changes the mic level.
  const auto z0 = f.sim([](SimBus& b) { return b.sourceController('0')->state(); });
  EXPECT_TRUE(has(rows, {"Z0", "PC as R0", "Mic", "1", std::to_string(z0.mic), "ack"}));
}

TEST_P(BusMonitorWindowTest, TheFilterShowsOneDeviceAndOneSettingAndHidesNothingForGood) {
  f.find<QScrollBar>("ScrollBar1")->setValue(10);
  ASSERT_TRUE(waitForRow({"Z0", "PC as R0", "Level", "A", "23", "ack"}));
  ui::FrameRowModel& model = monitor->model();
  // The baseline, with neither filter nor pause: every kept row is shown.
  const std::size_t all = model.shownCount();
  ASSERT_EQ(all, model.keptCount());

  auto* device = monitor->findChild<QComboBox*>("BusMonitorDevice");
  auto* setting = monitor->findChild<QComboBox*>("BusMonitorSetting");
  // Discovery asked every address: the list names the devices that were seen.
  ASSERT_GE(device->findText("A1"), 1);
  device->setCurrentIndex(device->findText("A1"));
  std::vector<Shown> rows = tableRows(table);
  // An empty table would let the loop below pass without checking a row.
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), all);
  for (const Shown& r : rows) EXPECT_TRUE(r.from == "A1" || r.to == "A1") << r.from << r.to;

  device->setCurrentIndex(device->findText("Z0"));
  // The two filters combine: a row must involve Z0 and also be about Level.
  setting->setCurrentIndex(setting->findText("Level"));
  rows = tableRows(table);
  ASSERT_FALSE(rows.empty());
  for (const Shown& r : rows) {
    EXPECT_EQ(r.setting, "Level");
    EXPECT_TRUE(r.from == "Z0" || r.to == "Z0");
  }
  EXPECT_TRUE(has(rows, {"PC as R0", "Z0", "Level", "A", "23", "ack"}));

  // Index 0 lifts the filter in both lists. The old count is only a lower bound, as rows may have
  // been added; the exact check is against the kept count.
  device->setCurrentIndex(0);
  setting->setCurrentIndex(0);
  EXPECT_GE(model.shownCount(), all);
  EXPECT_EQ(model.shownCount(), model.keptCount());
}

TEST_P(BusMonitorWindowTest, RowsThatArriveWhilePausedWaitAndShowOnResume) {
  // Lets exchanges under way finish before the pause, so that the count taken below is a steady
  // one.
  f.settle();
  auto* pause = monitor->findChild<QCheckBox*>("BusMonitorPause");
  pause->setChecked(true);
  ASSERT_TRUE(monitor->paused());
  const std::size_t before = monitor->model().shownCount();
  report("<Z0.R0,LA-17>");
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->heldCount() > 0; }, 5000));
  EXPECT_EQ(monitor->model().shownCount(), before);
  EXPECT_FALSE(has(tableRows(table), {"R0", "Z0", "Level", "A", "17", "report"}));

  // Resuming moves the held rows into the table within this call; no wait follows before the
  // checks.
  pause->setChecked(false);
  EXPECT_EQ(monitor->heldCount(), 0u);
  EXPECT_GT(monitor->model().shownCount(), before);
  EXPECT_TRUE(has(tableRows(table), {"R0", "Z0", "Level", "A", "17", "report"}));
}

TEST_P(BusMonitorWindowTest, TheExportWritesTheShownRowsAsCsv) {
  sendRaw("<Z0.R0,LA-40>");
  ASSERT_TRUE(waitForRow({"Z0", "PC as R0", "Level", "A", "", "refused: INVALID VALUE"}));
  auto* device = monitor->findChild<QComboBox*>("BusMonitorDevice");
  device->setCurrentIndex(device->findText("Z0"));
  const std::size_t shown = monitor->model().shownCount();

  const std::filesystem::path path = f.dir.path() / "frames.csv";
  ASSERT_EQ(monitor->exportCsv(path.string()), std::nullopt);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::string line;
  // Lines end in CR LF: getline cuts at the LF and leaves the CR, which is checked and removed.
  // The check for an empty line comes first because back() on an empty string is undefined.
  while (std::getline(text, line)) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    line.pop_back();
    lines.push_back(line);
  }
  // One header line and one line for each row the filter lets through.
  ASSERT_EQ(lines.size(), shown + 1);
  EXPECT_EQ(lines[0], "time,from,to,setting,channel,value,answer,frame");
  // The search text starts after the time, which differs from run to run. The frame is quoted
  // because it contains a comma.
  const auto refused = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(",PC as R0,Z0,Level,A,40,refused: INVALID VALUE,\"<Z0.R0,LA-40>\"") !=
           std::string::npos;
  });
  EXPECT_NE(refused, lines.end());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("Z0"), std::string::npos) << lines[i];
  }
  // Nothing is left beside it: the file was written whole and renamed.
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.find("frames") != std::string::npos) beside.push_back(name);
  }
  EXPECT_EQ(beside, std::vector<std::string>{"frames.csv"});
}

TEST_P(BusMonitorWindowTest, ClosingTheMonitorTakesTheTapOffTheBus) {
  monitor->close();
  f.settle();
  EXPECT_FALSE(tapped());
  // Closing does not destroy the monitor, so its model can still be read and compared.
  const std::size_t kept = monitor->model().keptCount();
  report("<Z0.R0,LA-16>");
  // Three runs of the timer give the report time to arrive; without them an unchanged count would
  // prove nothing.
  ASSERT_TRUE(ui::waitForTimerRuns(*f.form1, TimerId::Com, 3));
  f.settle();
  EXPECT_EQ(monitor->model().keptCount(), kept);

  f.find<QPushButton>("BusMonitorButton")->click();
  f.settle();
  EXPECT_TRUE(tapped());
}

// The README's picture of the monitor (MLINK_BUS_MONITOR_SCREENSHOT names
// the file; on the packet interface only).
TEST_P(BusMonitorWindowTest, Screenshot) {
  f.find<QScrollBar>("ScrollBar1")->setValue(10);
  ASSERT_TRUE(waitForRow({"Z0", "PC as R0", "Level", "A", "23", "ack"}));
  sendRaw("<Z0.R0,LA-40>");
  report("<Z0.R0,LA-15>");
  ASSERT_TRUE(waitForRow({"R0", "Z0", "Level", "A", "15", "report"}));
  QString path = qEnvironmentVariable("MLINK_BUS_MONITOR_SCREENSHOT");
  // Only the packet run writes to the named file, otherwise the second run would overwrite it. Any
  // other run saves into the temporary folder and still checks the grab.
  if (path.isEmpty() || !GetParam().empty()) {
    path = QString::fromStdString((f.dir.path() / "bus-monitor.png").string());
  }
  monitor->resize(900, 420);
  table->scrollToBottom();
  QTest::qWait(50);
  ASSERT_TRUE(monitor->grab().save(path));
  EXPECT_FALSE(QImage(path).isNull());
}

INSTANTIATE_TEST_SUITE_P(InterfaceKinds, BusMonitorWindowTest,
                         ::testing::Values(std::string(),
                                           mlink::test::sourceDir() + "/data/sim/direct.json"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so the path
                           // itself cannot serve as one.
                           return info.param.empty() ? "PacketInterface" : "SerialAdapter";
                         });

TEST(BusMonitorButtonTest, TheButtonSitsBetweenTheSnifferAndTheCommandFieldOnTheUpdatePage) {
  test::WindowFixture f;
  f.open();
  auto* pages = f.find<QTabWidget>("PageControl1");
  auto* update = f.find<QWidget>("TabSheet5");
  pages->setCurrentWidget(update);
  // The page needs a turn of the event loop to be laid out before positions are read.
  QTest::qWait(10);
  auto* button = f.find<QPushButton>("BusMonitorButton");
  auto* sniffer = f.find<QPushButton>("Button4");
  auto* command = f.find<QLineEdit>("Edit12");
  auto* send = f.find<QPushButton>("Button8");
  ASSERT_TRUE(update->isAncestorOf(button));
  ASSERT_TRUE(button->isVisible());
  // Centres are mapped into the page's coordinates, so widgets with different parents can be
  // compared.
  const auto centre = [update](QWidget* w) { return w->mapTo(update, w->rect().center()); };
  for (QWidget* w : {static_cast<QWidget*>(sniffer), static_cast<QWidget*>(command),
                     static_cast<QWidget*>(send)}) {
    EXPECT_NEAR(centre(w).y(), centre(button).y(), 2) << w->objectName().toStdString();
  }
  EXPECT_LT(centre(sniffer).x(), centre(button).x());
  EXPECT_LT(centre(button).x(), centre(command).x());
  EXPECT_LT(centre(command).x(), centre(send).x());
  // The monitor opens as a window of its own, beside the main window.
  button->click();
  auto* monitor = f.form1->findChild<ui::BusMonitor*>("BusMonitor");
  ASSERT_NE(monitor, nullptr);
  // The main window is its parent in the object tree, yet it is a top-level window.
  EXPECT_TRUE(monitor->isWindow());
  EXPECT_TRUE(monitor->isVisible());
}

// Decodes one frame with a clock fixed at 0, which gives the row a known time. The frame must
// yield a row at once, since front() needs one.
FrameRow rowOf(const std::string& frame, FrameWay way = FrameWay::Heard) {
  FrameMonitor decoder([] { return 0; });
  decoder.frame(way, std::vector<std::uint8_t>(frame.begin(), frame.end()));
  return decoder.take().front();
}

TEST(MonitorModelTest, TheRingKeepsTheNewestRowsAndTheFilterFollowsIt) {
  ui::FrameRowModel model(nullptr, 5);
  std::vector<FrameRow> rows;
  for (int i = 0; i < 4; ++i) rows.push_back(rowOf("<Z0.R0,LA-1" + std::to_string(i) + ">"));
  for (int i = 0; i < 3; ++i) rows.push_back(rowOf("<A1.R1,L1-2" + std::to_string(i) + ">"));
  model.addRows(rows);
  // Seven rows go into a ring of five: 10 and 11 drop out, leaving 12, 13, 20, 21 and 22. The Z0
  // filter then shows 12 and 13.
  EXPECT_EQ(model.keptCount(), 5u);
  ASSERT_EQ(model.rowCount(), 5);
  EXPECT_EQ(cellsOf(model.shownRow(0)).value, "12");
  EXPECT_EQ(cellsOf(model.shownRow(4)).value, "22");

  model.setFilter("Z0", "");
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(cellsOf(model.shownRow(0)).value, "12");
  // New rows push the oldest out of the ring and out of the filtered view.
  model.addRows({rowOf("<Z0.R0,LA-30>"), rowOf("<A1.R1,L1-31>")});
  // The ring now holds 20, 21, 22, 30 and 31, so 30 is the only Z0 row left.
  EXPECT_EQ(model.keptCount(), 5u);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(cellsOf(model.shownRow(0)).value, "30");

  // A batch larger than the ring leaves only its end.
  model.setFilter("", "");
  std::vector<FrameRow> many;
  for (int i = 0; i < 9; ++i) many.push_back(rowOf("<Z2.R2,M1-0" + std::to_string(i) + ">"));
  model.addRows(many);
  ASSERT_EQ(model.rowCount(), 5);
  // Of 00 to 08 the last five stay, and the value is shown without its leading zero.
  EXPECT_EQ(cellsOf(model.shownRow(0)).value, "4");
  EXPECT_EQ(cellsOf(model.shownRow(4)).value, "8");
  // The names outlive their rows: the ring holds only Z2 frames now, yet Level, A1 and Z0 are
  // still listed.
  EXPECT_EQ(model.settings(), (std::set<std::string>{"Level", "Mic"}));
  EXPECT_EQ(model.devices(), (std::set<std::string>{"A1", "R0", "R1", "R2", "Z0", "Z2"}));
}

TEST(MonitorModelTest, TheTableShowsTheColumnsWithTheirNames) {
  ui::FrameRowModel model;
  model.addRows({rowOf("<Z0.R0,LA-15>")});
  std::vector<std::string> header;
  for (int c = 0; c < model.columnCount(); ++c) {
    header.push_back(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  }
  EXPECT_EQ(header, (std::vector<std::string>{"Time", "From", "To", "Setting", "Channel", "Value",
                                              "Answer", "Frame"}));
  EXPECT_EQ(model.data(model.index(0, ui::FrameRowModel::Frame), Qt::DisplayRole).toString(),
            "<Z0.R0,LA-15>");
  // The expected text is built from 0 because rowOf's clock returns 0.
  EXPECT_EQ(model.data(model.index(0, ui::FrameRowModel::Time), Qt::DisplayRole).toString(),
            QString::fromStdString(timeOfDayText(0)));
}

}  // namespace
}  // namespace mlink
