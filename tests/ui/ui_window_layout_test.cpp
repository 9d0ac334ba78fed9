// The window's shape, offscreen on the in-process simulated bus: a larger
// window gives its room to the device list and the log, its size and the
// log's height come back in the next window, the numbers beside the bars
// follow them both ways, and the status line is not cut.
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>

#include "sim/sim_link.h"
#include "ui/elided_label.h"
#include "ui/log_view.h"
#include "ui/window_layout.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

// Where a control is in the window.
QRect placeOf(QWidget* window, const char* name) {
  // Coordinates are relative to `window`, so controls nested in different containers can be
  // compared: one at (5, 7) in a box at (100, 50) gives (105, 57).
  auto* w = window->findChild<QWidget*>(name);
  EXPECT_NE(w, nullptr) << name;
  // EXPECT_NE records the failure but lets the function go on, so this return keeps the null
  // pointer from being used below. The caller then gets an empty rectangle.
  if (w == nullptr) return {};
  return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Resizes a shown window and waits until its layout has followed.
void resizeTo(QWidget* window, QSize size) {
  window->resize(size);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 2000)) << "not resized";
  // A resize only posts a request to lay the controls out again. activate() does it at once, and
  // the events processed next reach the children, so rectangles read after this call are the new
  // ones.
  window->layout()->activate();
  QCoreApplication::processEvents();
}

TEST(WindowLayoutTest, ALargerWindowGivesItsRoomToTheListAndTheLog) {
  test::WindowFixture f;
  f.open();
  ASSERT_TRUE(f.waitForInterface());
  QWidget* w = f.form1.get();
  // Without a remembered size it opens at the size its controls need.
  EXPECT_EQ(w->size(), w->minimumSize());
  // A window of fixed size has equal minimum and maximum; strictly less on both axes means the
  // user can resize it.
  EXPECT_LT(w->minimumWidth(), w->maximumWidth());
  EXPECT_LT(w->minimumHeight(), w->maximumHeight());
  EXPECT_TRUE(w->windowFlags() & Qt::WindowMaximizeButtonHint);

  const char* names[] = {"ListBox1",      "Button1",           "PageControl1",
                         "LogMemo",       "LinkStatus",        "MonitorButton",
                         "ConnectButton", "SearchAgainButton", "InstallationButton"};
  // Rectangles are kept by name, so each control is later compared with itself and a failure can
  // name it.
  std::map<std::string, QRect> before;
  for (const char* n : names) before[n] = placeOf(w, n);

  // The two amounts differ, so growth along the wrong axis cannot pass for the right one.
  const QSize more(240, 180);
  resizeTo(w, w->size() + more);
  std::map<std::string, QRect> after;
  for (const char* n : names) after[n] = placeOf(w, n);

  // The list takes the whole width; the pages keep their size and stay
  // beside it, at the right.
  EXPECT_EQ(after["ListBox1"].width(), before["ListBox1"].width() + more.width());
  EXPECT_EQ(after["PageControl1"].width(), before["PageControl1"].width());
  EXPECT_EQ(after["PageControl1"].left(), before["PageControl1"].left() + more.width());
  // The height goes to the list and the log together.
  const int listGrew = after["ListBox1"].height() - before["ListBox1"].height();
  const int logGrew = after["LogMemo"].height() - before["LogMemo"].height();
  EXPECT_GT(listGrew, 0);
  EXPECT_GT(logGrew, 0);
  // The two shares must add up to exactly 180: if the list takes 100, the log takes 80. How they
  // divide it is left open, but nothing else stacked between them may grow.
  EXPECT_EQ(listGrew + logGrew, more.height());
  EXPECT_EQ(after["LogMemo"].width(), before["LogMemo"].width() + more.width());
  EXPECT_GT(after["LinkStatus"].width(), before["LinkStatus"].width());
  // The status line's buttons keep their size, at the right.
  for (const char* n :
       {"MonitorButton", "ConnectButton", "SearchAgainButton", "InstallationButton"}) {
    EXPECT_EQ(after[n].size(), before[n].size()) << n;
    // Each button moves by the full (240, 180): one at (500, 400) ends at (740, 580).
    EXPECT_EQ(after[n].topLeft(), before[n].topLeft() + QPoint(more.width(), more.height())) << n;
  }

  // The order of the window's own controls stays what it was at every size.
  for (const auto* places : {&before, &after}) {
    const auto& p = *places;
    // QRect's right() and bottom() name the last pixel inside the rectangle, so strictly less
    // means the two controls share no pixel column or row.
    EXPECT_LT(p.at("ListBox1").right(), p.at("PageControl1").left());
    EXPECT_LT(p.at("ListBox1").bottom(), p.at("Button1").top());
    EXPECT_LT(p.at("PageControl1").bottom(), p.at("LogMemo").top());
    EXPECT_LT(p.at("Button1").bottom(), p.at("LogMemo").top());
    EXPECT_LT(p.at("LogMemo").bottom(), p.at("LinkStatus").top());
    EXPECT_LT(p.at("LinkStatus").right(), p.at("MonitorButton").left());
    EXPECT_LT(p.at("ConnectButton").right(), p.at("SearchAgainButton").left());
    EXPECT_LT(p.at("SearchAgainButton").right(), p.at("InstallationButton").left());
  }

  // Back at the smallest size, everything is where it was.
  resizeTo(w, w->minimumSize());
  for (const char* n : names) EXPECT_EQ(placeOf(w, n), before[n]) << n;
}

TEST(WindowLayoutTest, TheStatusLineShowsTheLinksStateWhole) {
  test::WindowFixture f;
  // No wait for the interface here: the texts are put into the label by hand, so the link need not
  // go through these phases.
  f.open();
  auto* status = f.find<ui::ElidedLabel>("LinkStatus");
  ASSERT_NE(status, nullptr);
  const std::string where = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  const LinkPlace usb{.where = "/dev/ttyUSB0", .serial = {}};
  struct Case {
    LinkState state;
    bool atTheSmallestSize;  // whole already at the design size
  };
  // Fields left out keep their defaults. The case marked false is measured at the wider size only.
  const std::vector<Case> cases{
      {{.phase = LinkPhase::Searching, .attempt = 5, .attempts = 5, .place = usb}, true},
      {{.phase = LinkPhase::Connected, .kind = InterfaceKind::SerialAdapter, .place = usb}, true},
      {{.phase = LinkPhase::NotFound, .attempts = 5, .place = usb}, true},
      {{.phase = LinkPhase::Lost, .place = usb}, true},
      {{.phase = LinkPhase::Incompatible, .place = usb}, false},
  };
  // The size the window opens at without a remembered layout, which is its minimum.
  const QSize smallest = f.form1->size();
  // Only the width grows, so the second round shows what 160 more pixels in a line give the text.
  for (const QSize size : {smallest, smallest + QSize(160, 0)}) {
    resizeTo(f.form1.get(), size);
    for (const Case& c : cases) {
      if (size == smallest && !c.atTheSmallestSize) continue;
      const QString text = QString::fromStdString(linkStateText(c.state));
      status->setFullText(text);
      EXPECT_FALSE(status->isCut()) << size.width() << ": " << text.toStdString() << " shown as "
                                    << status->shownLines().join(" / ").toStdString();
      // The tip carries the full text even when nothing is cut.
      EXPECT_EQ(status->toolTip(), text);
    }
  }
  // A text longer than both lines ends with "..." and is whole in the tip.
  const QString tooLong =
      QString::fromStdString(
          linkStateText({.phase = LinkPhase::Lost, .place = {.where = where, .serial = {}}}))
          .repeated(3);
  // Three copies of a text that already holds a long device path, so it overflows the two lines.
  status->setFullText(tooLong);
  EXPECT_TRUE(status->isCut());
  EXPECT_EQ(status->shownLines().size(), 2);
  // The ending is the single character U+2026; three separate dots would not match.
  EXPECT_TRUE(status->shownLines().back().endsWith(QChar(0x2026)));
  EXPECT_EQ(status->toolTip(), tooLong);
}

// Windows opened one after another share nothing but the files under `dir`, so what a later one
// knows about an earlier one has come through them. `dir` is declared first because the two paths
// below are built from it, and members are initialised in the order of declaration.
class RememberedLayoutTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  SteadyClock clock;
  std::filesystem::path memory = dir.path() / "config" / "connection.conf";
  // The window is not given this path. The tests expect the layout in the folder of the connection
  // file handed to the constructor.
  std::filesystem::path layoutFile = dir.path() / "config" / "window.conf";

  std::unique_ptr<ui::TForm1> open() {
    std::string error;
    const LinkRequest request{.link = {LinkType::Sim, ""}};
    std::unique_ptr<Link> link = makeLink(request, clock, error);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function with
    // a result cannot do.
    EXPECT_TRUE(link) << error;
    // The window takes ownership of the link, so each call makes a new one.
    auto form1 = std::make_unique<ui::TForm1>(std::move(link), request, memory, clock,
                                              SessionOptions{dir.path()});
    form1->show();
    form1->settle();
    return form1;
  }

  static int logHeight(ui::TForm1& form1) { return form1.findChild<QWidget*>("LogMemo")->height(); }
  static std::vector<std::string> logLines(ui::TForm1& form1) {
    std::vector<std::string> lines;
    const auto* log = form1.findChild<ui::LogView*>("LogMemo");
    for (std::size_t i = 0; i < log->lineCount(); ++i) lines.push_back(log->line(i).toStdString());
    return lines;
  }
};

TEST_F(RememberedLayoutTest, TheNextWindowHasTheSizeAndTheLogHeightOfTheLast) {
  QSize design;
  QSize chosen;
  // Declared outside the block because the first window is destroyed at its end, and these values
  // are compared with the file and the second window.
  int chosenLog = 0;
  {
    auto form1 = open();
    design = form1->size();
    chosen = design + QSize(200, 240);
    resizeTo(form1.get(), chosen);
    // The technician drags the handle: the log takes most of the new room.
    auto* splitter = form1->findChild<QSplitter*>("LogSplitter");
    const QList<int> sizes = splitter->sizes();
    // Moves 150 pixels from the upper pane to the log and keeps the sum, as a handle does: 400 and
    // 180 would become 250 and 330.
    splitter->setSizes({sizes[0] - 150, sizes[1] + 150});
    QCoreApplication::processEvents();
    // Measured rather than calculated, since a splitter may adjust the sizes it is asked for to
    // the limits of its panes.
    chosenLog = logHeight(*form1);
    ASSERT_GT(chosenLog, 150);
    form1->close();
  }
  // Read only after the first window has been closed and destroyed, so its layout is already on
  // disk.
  const ui::WindowLayoutRead saved = ui::loadWindowLayout(layoutFile);
  EXPECT_EQ(saved.error, "");
  EXPECT_EQ(saved.layout, (ui::WindowLayout{chosen.width(), chosen.height(), chosenLog}));

  auto again = open();
  EXPECT_EQ(again->size(), chosen);
  EXPECT_EQ(logHeight(*again), chosenLog);
}

TEST_F(RememberedLayoutTest, AFileThatCannotBeUsedLeavesTheDesignSize) {
  QSize design;
  {
    auto form1 = open();
    design = form1->size();
    form1->close();
  }
  struct Case {
    const char* what;
    // Run inside the loop, after the path has been cleared, not when the table is built.
    std::function<void()> make;
    int logLinesAboutIt;  // lines of the log that name the file
  };
  // Unusable numbers are passed over without a word in the log, while a path that cannot be read
  // as a file is named there once.
  const std::vector<Case> cases{
      {"garbage", [&] { test::writeFile(layoutFile, "width=wide\nheight=-3\nlog-height=\n"); }, 0},
      {"too large", [&] { test::writeFile(layoutFile, "width=900000\nheight=900000\n"); }, 0},
      {"smaller than the design",
       [&] { test::writeFile(layoutFile, "width=10\nheight=10\nlog-height=1\n"); }, 0},
      {"a folder",
       [&] {
         std::filesystem::remove(layoutFile);
         // Puts a folder where the file is expected, so opening it for reading as a layout fails.
         std::filesystem::create_directories(layoutFile);
       },
       1},
  };
  for (const Case& c : cases) {
    // remove_all also takes away a folder, and clears what the window before has left, so each
    // case starts from its own file alone.
    std::filesystem::remove_all(layoutFile);
    c.make();
    auto form1 = open();
    // Values out of range are refused, not trimmed: 900000 gives the design size and not the
    // largest possible window.
    EXPECT_EQ(form1->size(), design) << c.what;
    EXPECT_GE(logHeight(*form1), form1->findChild<QWidget*>("LogMemo")->minimumHeight()) << c.what;
    const std::vector<std::string> lines = logLines(*form1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              // Matching the full path leaves out log lines about other things.
                              return l.find(layoutFile.string()) != std::string::npos;
                            }),
              c.logLinesAboutIt)
        << c.what;
    // A window leaves its layout behind when it goes, so this one must be gone before the next
    // case prepares the file.
    form1->close();
  }
}

// SetUp ends with the devices listed but none selected. Tests that need a device's values call
// select() first; the test of the blank numbers relies on its absence.
class NumbersTest : public ::testing::Test {
 protected:
  test::WindowFixture f;

  void SetUp() override {
    f.open();
    ASSERT_TRUE(f.waitForInterface());
    QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
    f.settle();
  }
  void select(int row) { f.selectRow(row); }
  std::string number(const char* bar) {
    // The label is found by the bar's name plus "Number": "ScrollBar1" gives "ScrollBar1Number".
    return f.find<QLabel>((std::string(bar) + "Number").c_str())->text().toStdString();
  }
  sim::SourceControllerConfig zone() {
    // Returns a copy of the state at this moment. To see a later change, zone() has to be called
    // again, as the wait in the drag test does.
    return f.sim([](SimBus& b) { return b.sourceController('0')->state(); });
  }
};

TEST_F(NumbersTest, TheSourcesBarsShowTheDevicesValuesAndFollowADrag) {
  // A fatal failure inside a helper ends only the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(select(0));
  const auto z0 = zone();
  // Read from the device: the level, MIC and PGM it holds.
  EXPECT_EQ(number("ScrollBar1"), std::to_string(z0.level));
  EXPECT_EQ(number("ScrollBar2"), std::to_string(z0.mic));
  EXPECT_EQ(number("ScrollBar7"), std::to_string(z0.pgm));

  struct Case {
    const char* bar;
    int position;
    int value;  // the device's value at that position: the loudest, 0, at the right
    std::function<int(const sim::SourceControllerConfig&)> held;
  };
  // The value is 33 minus the position: 13 gives 20, and the two ends give 0 and 33.
  const std::vector<Case> cases{
      {"ScrollBar1", 13, 20, [](const auto& z) { return z.level; }},
      {"ScrollBar2", 33, 0, [](const auto& z) { return z.mic; }},
      {"ScrollBar7", 0, 33, [](const auto& z) { return z.pgm; }},
  };
  for (const Case& c : cases) {
    f.find<QScrollBar>(c.bar)->setValue(c.position);  // as a drag does
    // Checked before any event is processed, so the number follows the bar itself and does not
    // wait for the device.
    EXPECT_EQ(number(c.bar), std::to_string(c.value)) << c.bar;
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.held(zone()) == c.value; }, 5000))
        << c.bar << ": the device does not hold the value the number shows";
    // Checked again once the device holds the value, so its answer has not thrown the number back.
    EXPECT_EQ(number(c.bar), std::to_string(c.value)) << c.bar;
  }
}

TEST_F(NumbersTest, AReportFromTheWallRemoteMovesTheNumberWithTheBar) {
  ASSERT_NO_FATAL_FAILURE(select(0));
  struct Case {
    const char* frame;
    int level;
  };
  for (const Case& c : {Case{"<Z0.R0,LA-15>", 15}, Case{"<Z0.R0,LA-27>", 27}}) {
    ASSERT_TRUE(f.sim([&](SimBus& b) { return b.injectFrame(c.frame); }));
    auto* bar = f.find<QScrollBar>("ScrollBar1");
    // Level 15 puts the bar at 33 - 15 = 18, level 27 at 6. Only the bar is waited for; the number
    // must already agree when it gets there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 33 - c.level; }, 3000)) << c.frame;
    EXPECT_EQ(number("ScrollBar1"), std::to_string(c.level)) << c.frame;
  }
}

TEST_F(NumbersTest, EachAmplifierChannelIsLabelledAndShowsItsLevel) {
  ASSERT_NO_FATAL_FAILURE(select(2));  // A1, four channels
  const auto a1 = f.sim([](SimBus& b) { return b.amplifier('1')->state(); });
  // Both arrays go by channel index: 2 is channel C, with ScrollBar5 and Edit8.
  const char* faders[] = {"ScrollBar3", "ScrollBar4", "ScrollBar5", "ScrollBar6"};
  const char* temperatures[] = {"Edit6", "Edit7", "Edit8", "Edit9"};
  QWidget* page = f.find<QWidget>("TabSheet2");
  for (std::size_t c = 0; c < 4; ++c) {
    const std::string channel(1, static_cast<char>('A' + c));
    auto* name = f.find<QLabel>(("Channel" + channel).c_str());
    ASSERT_NE(name, nullptr) << channel;
    EXPECT_EQ(name->text().toStdString(), channel);
    // isVisibleTo() asks whether the label would show if the page did, whether or not the page is
    // in front.
    EXPECT_TRUE(name->isVisibleTo(page));
    // Over its temperature, its fader and its number, in that order.
    const QRect label = placeOf(page, name->objectName().toUtf8().constData());
    const QRect temperature = placeOf(page, temperatures[c]);
    const QRect fader = placeOf(page, faders[c]);
    const QRect number = placeOf(page, (std::string(faders[c]) + "Number").c_str());
    EXPECT_LT(label.bottom(), temperature.top()) << channel;
    EXPECT_LT(temperature.bottom(), fader.top()) << channel;
    EXPECT_LT(fader.bottom(), number.top()) << channel;
    // Takes the label's centre across and the field's own centre down, so only the horizontal
    // position is tested: the letter stands over its own column.
    EXPECT_TRUE(temperature.contains(QPoint(label.center().x(), temperature.center().y())))
        << channel;
    // `this->` is needed because the local rectangle `number` hides the method.
    EXPECT_EQ(this->number(faders[c]), std::to_string(a1.levels[c])) << channel;
  }
  // A drag of channel C: its number follows, and the amplifier takes it.
  auto* fader = f.find<QScrollBar>("ScrollBar5");
  // The value has to differ from the present one, since a scroll bar set to the value it already
  // has signals no change.
  const int value = fader->value() == 7 ? 8 : 7;
  fader->setValue(value);
  // Here the number equals the bar's position; the source bars run the other way.
  EXPECT_EQ(number("ScrollBar5"), std::to_string(value));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return f.sim([](SimBus& b) { return b.amplifier('1')->state().levels[2]; }) == value; },
      5000));
}

TEST_F(NumbersTest, ANumberIsBlankUntilTheDeviceHasGivenTheValue) {
  // No device selected: nothing read, nothing shown.
  for (const char* bar : {"ScrollBar1", "ScrollBar2", "ScrollBar7", "ScrollBar3"}) {
    // Blank and not "0", which on a source's bar would read as the loudest level.
    EXPECT_EQ(number(bar), "") << bar;
  }
}

// The README's picture of the window enlarged, on the amplifier's page:
// docs/screenshot.sh names the file in MLINK_LARGE_SCREENSHOT.
TEST(WindowLayoutTest, ScreenshotEnlarged) {
  test::WindowFixture f;
  QString path = qEnvironmentVariable("MLINK_LARGE_SCREENSHOT");
  // Without the variable the picture goes into the temporary folder, so an ordinary test run still
  // checks the enlarged window.
  if (path.isEmpty()) path = QString::fromStdString((f.dir.path() / "enlarged.png").string());
  // Both files are written before open(), so they are in place when the window starts.
  test::writeFile(f.dir.path() / "pelloway.ini", "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  test::writeFile(f.dir.path() / "devnames.lst", "Z0=Hall\r\nA1=Hall amplifier\r\n");
  f.open();
  ASSERT_TRUE(f.waitForInterface());
  ASSERT_NO_FATAL_FAILURE(f.discoverAndSelect(2));
  // Edit9 is the temperature field of the fourth channel; the picture is not taken until it is
  // enabled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.find<QWidget>("Edit9")->isEnabled(); }, 10000));
  const QSize large = f.form1->minimumSize() + QSize(300, 220);
  resizeTo(f.form1.get(), large);
  const QImage picture = f.form1->grab().toImage();
  // The image counts device pixels: at a ratio of 2, a window of 800 x 600 gives 1600 x 1200,
  // which the division brings back.
  EXPECT_EQ(picture.size() / picture.devicePixelRatio(), large);
  ASSERT_TRUE(picture.save(path));
  // Loading the file again shows that it holds a readable image, beyond save() having reported
  // success.
  EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace
}  // namespace mlink
