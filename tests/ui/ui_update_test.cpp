// The "Update" page and the log's menu of the main window, offscreen, on the
// in-process demo bus: an upload from the clicks to the end, the wait for the
// loader as the user sees it, saving the log and switching the capture.
#include <QAction>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <filesystem>

#include "session/settings_file.h"
#include "support/build_paths.h"
#include "ui/log_view.h"
#include "ui_fixture.h"
#include "update/update_instructions.h"

namespace mlink {
namespace {

const std::string kUpdateImage = mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin";

// The loader announces itself only after two reads of the wait have timed
// out, so that the window shows the wait.
constexpr const char* kSlowLoader = R"({"interface": {"kind": "packet"},
  "devices": [{"address": "Z0"}, {"address": "A1", "channels": 4}],
  "loader": {"device": "A1", "productId": 12, "powerOnDelayMs": 1600}})";

class UpdatePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir.path() / kSettingsFileName, std::string(kAllowUpdate) + "\r\n");
    std::string error;
    test::writeFile(dir.path() / "bus.json", kSlowLoader);
    link = makeLink(LinkRequest{.link = {LinkType::Sim, (dir.path() / "bus.json").string()}}, clock,
                    error);
    ASSERT_TRUE(link) << error;
    form1 = std::make_unique<ui::TForm1>(*link, clock, SessionOptions{dir.path()}, &dialogs);
    form1->show();
    ASSERT_TRUE(ui::waitForInterface(*form1));
  }
  void TearDown() override {
    if (form1) form1->close();
    form1.reset();
  }

  template <typename T>
  T* find(const char* name) {
    T* w = form1->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString logText() { return QString::fromStdString(find<ui::LogView>("LogMemo")->text()); }
  bool logHas(const QString& line) { return logText().split('\n').contains(line); }

  test::TempDir dir;
  SteadyClock clock;
  test::AnsweringDialogs dialogs;
  std::unique_ptr<Link> link;
  std::unique_ptr<ui::TForm1> form1;
};

TEST_F(UpdatePageTest, UploadFromTheClicksToTheEnd) {
  QString instructions;
  for (std::string_view line : kUpdateInstructions) {
    if (!instructions.isEmpty()) instructions += '\n';
    instructions += QString::fromUtf8(line.data(), static_cast<int>(line.size()));
  }
  EXPECT_EQ(find<QPlainTextEdit>("Memo1")->toPlainText(), instructions);

  auto* button1 = find<QPushButton>("Button1");
  auto* button3 = find<QPushButton>("Button3");
  auto* button8 = find<QPushButton>("Button8");
  auto* bar = find<QProgressBar>("ProgressBar1");
  EXPECT_FALSE(button3->isEnabled());
  dialogs.answers.push_back(kUpdateImage);
  QTest::mouseClick(find<QPushButton>("Button2"), Qt::LeftButton);
  form1->settle();
  EXPECT_EQ(dialogs.asked, std::vector<FileDialogId>{FileDialogId::UpdateDialog});
  EXPECT_EQ(find<QLineEdit>("Edit1")->text().toStdString(), kUpdateImage);
  ASSERT_TRUE(button3->isEnabled());

  // The buttons are off from the click; through the wait for the loader
  // the window stays live, shows the count and refuses to close.
  QTest::mouseClick(button3, Qt::LeftButton);
  EXPECT_TRUE(!button1->isEnabled() && !button3->isEnabled() && !button8->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([this] { return form1->view().waitingForProductId; }, 5000));
  const QString waitText = bar->isTextVisible() ? bar->text() : QString();
  EXPECT_TRUE(waitText.startsWith("waiting for the device: ")) << waitText.toStdString();
  EXPECT_TRUE(waitText.endsWith(" of 200")) << waitText.toStdString();
  EXPECT_TRUE(!button1->isEnabled() && !button3->isEnabled() && !button8->isEnabled());
  form1->close();
  ASSERT_TRUE(QTest::qWaitFor([this] { return logHas("valid PID received..."); }, 10000));
  form1->settle();
  EXPECT_TRUE(form1->isVisible());
  EXPECT_TRUE(logHas("Update running: the window can be closed when it has ended."));

  ASSERT_TRUE(QTest::qWaitFor([this] { return !form1->view().updateHoldsLink; }, 10000));
  EXPECT_FALSE(bar->isTextVisible());
  EXPECT_TRUE(logHas("Update finished. Have fun!"));
  EXPECT_EQ(bar->maximum(), 8);
  EXPECT_EQ(bar->value(), 8);
  EXPECT_TRUE(button1->isEnabled());
  EXPECT_TRUE(button3->isEnabled());
  EXPECT_TRUE(button8->isEnabled());
  struct Timers {
    int updateInterval;
    bool update, com;
  };
  const Timers timers = [this] {
    Timers t{};
    form1->runOnBus([&](WindowSession& w) {
      const mlink::Timers& on = w.session().timers();
      t = {on.interval(TimerId::Update), on.running(TimerId::Update), on.running(TimerId::Com)};
    });
    return t;
  }();
  EXPECT_EQ(timers.updateInterval, 50);
  EXPECT_FALSE(timers.update);
  EXPECT_TRUE(timers.com);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(UpdatePageTest, SaveLogWritesWhatTheLogShows) {
  const auto path = dir.path() / "saved-log.txt";
  const QString shown = logText();
  ASSERT_FALSE(shown.isEmpty());
  dialogs.answers.push_back(path.string());
  find<QAction>("SaveLogAction")->trigger();
  EXPECT_EQ(dialogs.asked, std::vector<FileDialogId>{FileDialogId::LogDialog});
  EXPECT_EQ(test::readFile(path), shown.toStdString());
  EXPECT_TRUE(logHas(QString::fromStdString("log saved to " + path.string())));
  // No temporary file stays behind: the settings, the scenario and the log.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            3);

  // A folder that does not exist: the user is told, nothing is written.
  const auto nowhere = dir.path() / "missing" / "log.txt";
  dialogs.answers.push_back(nowhere.string());
  find<QAction>("SaveLogAction")->trigger();
  ASSERT_EQ(dialogs.errors.size(), 1U);
  EXPECT_NE(dialogs.errors[0].find(nowhere.string()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(UpdatePageTest, CaptureCanBeSwitchedOnAndOffWhileTheBusRuns) {
  auto* capture = find<QAction>("CaptureAction");
  const auto path = dir.path() / "capture.txt";
  dialogs.answers.push_back(path.string());
  capture->trigger();
  form1->settle();
  EXPECT_TRUE(capture->isChecked());
  EXPECT_TRUE(logHas(QString::fromStdString("capturing traffic to " + path.string())));

  QTest::mouseClick(find<QPushButton>("Button1"), Qt::LeftButton);  // discovery
  form1->settle();
  EXPECT_FALSE(form1->view().model.devices.rows.empty());
  capture->trigger();
  form1->settle();
  EXPECT_FALSE(capture->isChecked());
  const std::string captured = test::readFile(path);
  EXPECT_NE(captured.find(" TX  7E 0F"), std::string::npos) << captured.substr(0, 400);
  EXPECT_NE(captured.find(" RX  "), std::string::npos);

  // Off again: the bus goes on without the file.
  QTest::mouseClick(find<QPushButton>("Button1"), Qt::LeftButton);
  form1->settle();
  EXPECT_EQ(test::readFile(path), captured);
  EXPECT_FALSE(form1->view().model.devices.rows.empty());

  // A file that cannot be made leaves the capture off and says why.
  dialogs.answers.push_back((dir.path() / "missing" / "c.txt").string());
  capture->trigger();
  form1->settle();
  EXPECT_FALSE(capture->isChecked());
  EXPECT_EQ(dialogs.errors.size(), 1U);
}

}  // namespace
}  // namespace mlink
