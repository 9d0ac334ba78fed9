// The main window and its dialog, offscreen: the controls as the program's
// design gives them, discovery and naming by mouse and keyboard, the settings
// flags, and the log.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include "support/build_paths.h"
#include "ui/log_view.h"
#include "ui/up_down.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;

// Gives each test a fresh WindowFixture and two helpers that copy the device list and the log into
// plain string vectors. A test can then compare whole lists at once, and a failed comparison
// prints the full contents.
class WindowTest : public ::testing::Test {
 protected:
  // Both windows appear with open(), so files the program reads at start, such as pelloway.ini,
  // have to be in f.dir before that call.
  test::WindowFixture f;

  // Reads the texts the list widget shows, not the model behind it, in row order, so element 1
  // here is the item at row 1.
  Lines listRows() {
    Lines rows;
    auto* list = f.find<QListWidget>("ListBox1");
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
    return rows;
  }
  // Copies the lines through the view's own lineCount() and line(), so lines scrolled out of view
  // are included and the oldest comes first.
  Lines logLines() {
    Lines lines;
    const auto* log = f.find<ui::LogView>("LogMemo");
    for (std::size_t i = 0; i < log->lineCount(); ++i) lines.push_back(log->line(i).toStdString());
    return lines;
  }
};

TEST_F(WindowTest, EveryControlStartsWithItsCaptionRangeAndState) {
  f.open();
  EXPECT_EQ(f.form1->windowTitle().toStdString(), "Morvaline Link  0.1");
  EXPECT_EQ(f.form2->windowTitle().toStdString(), "Source Controller Configuration");
  EXPECT_FALSE(f.form2->isVisible());

  // The count is asserted before the loop because the tab captions are compared by position. The
  // Status tab at index 3 is hidden but still counted, which keeps Update at index 4.
  auto* pages = f.find<QTabWidget>("PageControl1");
  ASSERT_EQ(pages->count(), 5);
  const char* tabs[] = {"Source Controller", "Amplifier", "Power Sequencer", "Status", "Update"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pages->tabText(i).toStdString(), tabs[i]);
  EXPECT_FALSE(pages->isTabVisible(3));

  const std::pair<const char*, const char*> buttons[] = {
      {"Button1", "Discover Devices"},    {"Button5", "Change Config"},
      {"Button6", "save to PC"},          {"Button7", "restore from PC"},
      {"Button2", "Load Binary"},         {"Button3", "Update"},
      {"Button4", "enable Sniffer"},      {"Button8", "send CMD"},
      {"ConnectButton", "Connection..."}, {"SearchAgainButton", "Search again"}};
  for (const auto& [name, text] : buttons) {
    auto* b = f.find<QPushButton>(name);
    // Stops the test before a missing button is dereferenced on the next line; the streamed name
    // tells which one was not found.
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text().toStdString(), text);
  }
  EXPECT_FALSE(f.find<QPushButton>("Button3")->isEnabled());
  // The start-up search runs: nothing to search again yet.
  EXPECT_TRUE(f.find<QLabel>("LinkStatus")->text().startsWith("searching"))
      << f.find<QLabel>("LinkStatus")->text().toStdString();
  EXPECT_FALSE(f.find<QPushButton>("SearchAgainButton")->isEnabled());

  const std::pair<const char*, const char*> fields[] = {
      {"Edit2", ""},     {"Edit10", "offline"}, {"Edit3", ""},     {"Edit5", "offline"},
      {"Edit6", "ch A"}, {"Edit7", "ch B"},     {"Edit8", "ch C"}, {"Edit9", "ch D"},
      {"Edit4", ""},     {"Edit11", "offline"}, {"Edit1", ""},     {"Edit12", ""}};
  for (const auto& [name, text] : fields) {
    auto* e = f.find<QLineEdit>(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->text().toStdString(), text) << name;
  }
  for (const char* name : {"Edit10", "Edit5", "Edit11", "Edit6", "Edit9", "Edit1"}) {
    EXPECT_TRUE(f.find<QLineEdit>(name)->isReadOnly()) << name;
  }

  auto* source = f.find<QComboBox>("ComboBox2");
  ASSERT_EQ(source->count(), 5);
  EXPECT_EQ(source->itemText(4).toStdString(), "Line 5");
  EXPECT_EQ(source->currentIndex(), 0);
  EXPECT_EQ(f.find<QCheckBox>("CheckBox1")->text().toStdString(), "Mute: ");
  for (const char* name : {"ScrollBar1", "ScrollBar2", "ScrollBar7", "ScrollBar3", "ScrollBar4",
                           "ScrollBar5", "ScrollBar6"}) {
    auto* b = f.find<QScrollBar>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->minimum(), 0);
    // Both ends are included, so a bar can take 34 positions, 0 to 33.
    EXPECT_EQ(b->maximum(), 33);
    EXPECT_EQ(b->value(), 0);
  }
  EXPECT_EQ(f.find<QScrollBar>("ScrollBar3")->orientation(), Qt::Vertical);
  for (const char* name : {"ProgressBar2", "ProgressBar3", "ProgressBar4", "ProgressBar5"}) {
    auto* b = f.find<QProgressBar>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->maximum(), 99);
    EXPECT_EQ(b->orientation(), Qt::Vertical);
  }
  EXPECT_NE(f.find<QProgressBar>("ProgressBar1"), nullptr);
  EXPECT_NE(f.find<ui::LogView>("LogMemo"), nullptr);
  // Splitting gives one piece more than there are line breaks: six pieces mean five breaks, and a
  // trailing break would count as an extra empty line.
  EXPECT_EQ(f.find<QPlainTextEdit>("Memo1")->toPlainText().split('\n').size(), 6);
  EXPECT_NE(f.find<QWidget>("Image1"), nullptr);
  // The window's timers run on the bus thread, with the session.
  EXPECT_TRUE(f.session([](BusSession& s) { return s.timers().running(TimerId::StartUp); }));
  // The lambda gets the session itself and its return value comes back to the test, so the timers
  // are read without the test holding a reference to them.
  EXPECT_EQ(f.session([](BusSession& s) { return s.timers().interval(TimerId::Com); }), 100);
  EXPECT_EQ(f.session([](BusSession& s) { return s.timers().interval(TimerId::Update); }), 50);

  // The dialog: five label lists of the 33 names, two backlights, three
  // switches and the two code labels.
  for (int i = 1; i <= 5; ++i) {
    // The dialog has to be named as the parent, since object names repeat between the windows:
    // ComboBox2 has 5 entries in the main window and 33 here, and Edit1 is empty there but holds
    // 10 here.
    auto* list = f.find<QComboBox>(QString("ComboBox%1").arg(i).toLatin1(), f.form2.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 33);
    // The lists start on successive entries, ComboBox1 on index 0 up to ComboBox5 on index 4, so
    // no two begin with the same choice.
    EXPECT_EQ(list->currentIndex(), i - 1);
    EXPECT_EQ(list->itemText(32).toStdString(), "Wireless");
  }
  for (const char* name : {"UpDown1", "UpDown2"}) {
    auto* upDown = f.find<ui::UpDown>(name, f.form2.get());
    ASSERT_NE(upDown, nullptr);
    EXPECT_EQ(upDown->position(), 10);
    EXPECT_EQ(upDown->minimum(), 5);
    EXPECT_EQ(upDown->maximum(), 60);
  }
  EXPECT_EQ(f.find<QLineEdit>("Edit1", f.form2.get())->text().toStdString(), "10");
  const std::pair<const char*, const char*> switches[] = {
      {"CheckBox1", "enable IR"}, {"CheckBox2", "enable Paging"}, {"CheckBox3", "enable IR"}};
  for (const auto& [name, text] : switches) {
    auto* box = f.find<QCheckBox>(name, f.form2.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), text);
    EXPECT_TRUE(box->isChecked());
  }
  EXPECT_EQ(f.find<QLabel>("ZSourceTxtLabel", f.form2.get())->text().toStdString(), "0");
  EXPECT_EQ(f.find<QLabel>("ZConfigLabel", f.form2.get())->text().toStdString(), "0");
}

TEST_F(WindowTest, TheSettingsFlagsShowTheConfigButtonsAndTheUpdatePage) {
  struct Case {
    const char* file;
    bool config;
    bool update;
  };
  // A null file means that no settings file is written at all. The last case shows that a flag has
  // to match exactly: lower case or a trailing space leaves it off, while the order of the lines
  // does not matter.
  const Case cases[] = {{nullptr, false, false},
                        {"ALLOW_CONFIG\r\n", true, false},
                        {"ALLOW_UPDATE\r\n", false, true},
                        {"ALLOW_UPDATE\r\nALLOW_CONFIG\r\n", true, true},
                        {"allow_config\r\nALLOW_UPDATE \r\n", false, false}};
  for (const Case& c : cases) {
    // A window of its own for each case, with its own folder, so that no flag carries over from
    // the case before. The file is written before open(), which is when it takes effect.
    test::WindowFixture w;
    if (c.file) test::writeFile(w.dir / "pelloway.ini", c.file);
    w.open();
    for (const char* name : {"Button5", "Button6", "Button7"}) {
      // isVisibleTo asks whether the button would show if form1 did, so the answer does not depend
      // on the window itself being on screen.
      EXPECT_EQ(w.find<QPushButton>(name)->isVisibleTo(w.form1.get()), c.config)
          << name << " " << (c.file ? c.file : "(none)");
    }
    auto* pages = w.find<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->isTabVisible(4), c.update) << (c.file ? c.file : "(none)");
    EXPECT_FALSE(pages->isTabVisible(3));
  }
}

TEST_F(WindowTest, DiscoverDevicesFillsTheDeviceListAndTheLog) {
  f.open();
  // The start-up search has to be over before the click, so that the log positions checked below
  // begin with its lines and the discovery's follow.
  ASSERT_TRUE(f.waitForInterface());
  QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
  f.settle();
  EXPECT_EQ(listRows(), (Lines{"Source Control Z-A", "Source Control Z-C", "Amplifier A1",
                               "Amplifier A3", "Sequencer S5"}));
  // Filling the list selects nothing; -1 is Qt's value for no current row.
  EXPECT_EQ(f.find<QListWidget>("ListBox1")->currentRow(), -1);

  // The log holds every line, the newest one in view.
  const Lines log = logLines();
  // Two lines come from the start-up and 37 from the discovery. Discovery therefore starts at
  // index 2 and its closing line is the last, at index 38.
  ASSERT_EQ(log.size(), 2u + 37u);
  EXPECT_EQ(log.front(), "TESSAPORT QX-4 initialized");
  EXPECT_EQ(log[2], "Discovery started.");
  EXPECT_EQ(log.back(), "Discovery finished.");
  // Lets pending events run, so that the scroll bar has its final range and position when it is
  // read.
  QCoreApplication::processEvents();
  QScrollBar* scroll = f.find<ui::LogView>("LogMemo")->verticalScrollBar();
  // Without a range above zero the next check would pass trivially, as 0 equals 0 in a log that
  // needs no scrolling.
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());
  EXPECT_EQ(f.find<QLineEdit>("Edit10")->palette().color(QPalette::Base), QColor(128, 128, 128));
}

TEST_F(WindowTest, TypingIntoANameBoxNamesTheSelectedDevice) {
  f.open();
  ASSERT_TRUE(f.waitForInterface());
  QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
  f.settle();
  auto* list = f.find<QListWidget>("ListBox1");
  // The click goes to the viewport because item views take their mouse input there, and
  // visualItemRect gives its rectangle in viewport coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(1)).center());
  f.settle();
  // The name typed below belongs to the selected row, so going on without a selection would only
  // produce misleading failures.
  ASSERT_EQ(f.form1->view().model.devices.selectedRow, 1);

  QTest::keyClicks(f.find<QLineEdit>("Edit2"), "Hall");
  // The name is stored while typing, with no Enter key or change of focus. Row and key differ: row
  // 1 is Z-C, whose key is Z2, because the list holds only the devices that were found.
  EXPECT_EQ(f.session([](BusSession& s) { return s.DeviceNames().lookup("Z2"); }), "Hall");
  // Naming a device does not change its row in the list, which keeps the device text.
  EXPECT_EQ(listRows()[1], "Source Control Z-C");

  // The close writes the list on the bus thread; the window goes once it has.
  f.form1->close();
  // Closing is not immediate, so the test waits up to five seconds. Reading the file before the
  // window has gone could find it missing or unfinished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.form1->isVisible(); }, 5000));
  EXPECT_EQ(test::readFile(f.dir / "devnames.lst"), "Z2=Hall\r\n");
}

TEST_F(WindowTest, ChangeConfigShowsTheDialogAndTheStartUpSearchHidesIt) {
  test::writeFile(f.dir / "pelloway.ini", "ALLOW_CONFIG\r\n");
  f.open();
  // The click has to come before waitForInterface(). Once the search is over, its hiding of the
  // dialog would already have happened and the last check would fail.
  QTest::mouseClick(f.find<QPushButton>("Button5"), Qt::LeftButton);
  f.settle();
  EXPECT_TRUE(f.form2->isVisible());
  ASSERT_TRUE(f.waitForInterface());
  EXPECT_FALSE(f.form2->isVisible());
}

TEST_F(WindowTest, NoCaptionIsClipped) {
  test::writeFile(f.dir / "pelloway.ini", "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  f.open();
  f.form2->show();
  // Captions are measured on a window that is really shown, since sizes are settled only when the
  // layout has run.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.form1.get()));
  auto* pages = f.find<QTabWidget>("PageControl1");
  // Index 3 is left out because that tab stays hidden whatever the flags say. The others are
  // brought to the front in turn, as a tab widget shows one page at a time.
  for (int page : {0, 1, 2, 4}) {
    pages->setCurrentIndex(page);
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // captions that are cut off.
    EXPECT_EQ(test::clippedCaptions(f.form1.get()), Lines{}) << "page " << page;
  }
  EXPECT_EQ(test::clippedCaptions(f.form2.get()), Lines{});
  EXPECT_GE(f.form1->width(), 535);
  EXPECT_GE(f.form1->height(), 384);
}

// The README's picture (docs/screenshot.sh sets MLINK_SCREENSHOT): the window
// on the demo bus, every page enabled, after a discovery, the link's state in
// the status line. Without the variable the picture goes to the test's own
// folder, so that the steps it shows are checked on every run.
TEST_F(WindowTest, Screenshot) {
  QString path = qEnvironmentVariable("MLINK_SCREENSHOT");
  if (path.isEmpty()) path = QString::fromStdString((f.dir / "morvaline-link.png").string());
  test::writeFile(f.dir / "pelloway.ini", "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  // Names and bus states are put in place before open(), so that the row clicked below, Z0,
  // already has a name and a state to show.
  test::writeFile(f.dir / "devnames.lst", "Z0=Hall\r\n");
  test::writeFile(
      f.dir / "states.txt",
      test::readFile(std::filesystem::path(mlink::test::sourceDir()) / "data/demo/states.txt"));
  f.open();
  ASSERT_TRUE(f.waitForInterface());
  QTest::mouseClick(f.find<QPushButton>("Button1"), Qt::LeftButton);
  f.settle();
  auto* list = f.find<QListWidget>("ListBox1");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(0)).center());
  f.settle();  // the state read of Z0 fills the page and its name
  EXPECT_TRUE(f.find<QLabel>("LinkStatus")->text().startsWith("connected: "))
      << f.find<QLabel>("LinkStatus")->text().toStdString();
  // grab() paints the widget into a pixmap without needing a real screen, and save() picks the
  // image format from the path's suffix. It comes after the last settle() so that the picture
  // shows the selected device's data.
  ASSERT_TRUE(f.form1->grab().save(path));
  // Reading the file back proves that it decodes as an image, which a successful save alone does
  // not show.
  EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace
}  // namespace mlink
