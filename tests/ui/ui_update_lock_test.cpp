// A firmware update has the link to itself in the window, offscreen on the
// in-process simulated loader: what the user clicks while the window waits
// for the loader and while the records go out is dropped, the loader gets
// exactly the records, the window says why its controls are off, and they
// all work again once the update has ended.
#include <QDialog>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <type_traits>

#include "session/settings_file.h"
#include "sim/sim_link.h"
#include "support/build_paths.h"
#include "support/watched_link.h"
#include "ui/log_view.h"
#include "ui_fixture.h"
#include "update/firmware_image.h"

namespace mlink {
namespace {

const std::string kImage = mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin";

// The loader announces itself only after two reads of the wait have timed
// out, so that the user has time to click around.
constexpr const char* kScenario = R"({"interface": {"kind": "packet"},
  "devices": [{"address": "Z0"}, {"address": "Z2"}, {"address": "A1", "channels": 4}],
  "loader": {"device": "A1", "productId": 12, "powerOnDelayMs": 1600}})";

class UpdateLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir.path() / kSettingsFileName,
                    std::string(kAllowConfig) + "\r\n" + kAllowUpdate + "\r\n");
    test::writeFile(dir.path() / "bus.json", kScenario);
    std::string error;
    sim = makeLink(LinkRequest{.link = {LinkType::Sim, (dir.path() / "bus.json").string()}}, clock,
                   error);
    ASSERT_TRUE(sim) << error;
    watched = std::make_unique<test::WatchedLink>(*sim);
    form1 = std::make_unique<ui::TForm1>(*watched, clock, SessionOptions{dir.path()}, &dialogs);
    form2 = std::make_unique<ui::TForm2>(*form1, form1.get());
    form1->attachConfigDialog(form2.get());
    form1->show();
    ASSERT_TRUE(ui::waitForInterface(*form1));

    // Z0 selected and its configuration dialog open, the image chosen, the
    // "Update" page in front.
    QTest::mouseClick(find<QPushButton>("Button1"), Qt::LeftButton);
    form1->settle();
    clickRow(0);
    form1->settle();
    ASSERT_EQ(form1->view().model.devices.selectedRow, 0);
    QTest::mouseClick(find<QPushButton>("Button5"), Qt::LeftButton);
    form1->settle();
    ASSERT_TRUE(form2->isVisible());
    dialogs.answers.push_back(kImage);
    QTest::mouseClick(find<QPushButton>("Button2"), Qt::LeftButton);
    find<QTabWidget>("PageControl1")->setCurrentIndex(static_cast<int>(Page::Update));
    form1->settle();
  }
  void TearDown() override {
    if (form1) form1->close();
    form2.reset();
    form1.reset();
  }

  template <typename T>
  T* find(const char* name, QWidget* in = nullptr) {
    T* w = (in ? in : form1.get())->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void clickRow(int row) {
    auto* list = find<QListWidget>("ListBox1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }
  QCheckBox* dialogIr() { return find<QCheckBox>("CheckBox1", form2.get()); }
  // A look at the session, on the bus thread.
  template <typename Look>
  auto session(Look look) {
    std::optional<std::invoke_result_t<Look, BusSession&>> result;
    form1->runOnBus([&](WindowSession& w) { result.emplace(look(w.session())); });
    return *result;
  }
  // The link's trace: written on the bus thread, read there.
  std::string trace() {
    std::string t;
    form1->runOnBus([&](WindowSession&) { t = watched->trace(); });
    return t;
  }
  void clearTrace() {
    form1->runOnBus([&](WindowSession&) { watched->clearTrace(); });
  }

  // What a user tries while the update runs: a device row, the sniffer,
  // "restore from PC", a switch of the configuration dialog, the keyboard
  // in the device list.
  void clickAround() {
    clickRow(1);
    QTest::keyClick(find<QListWidget>("ListBox1"), Qt::Key_Down);
    QTest::mouseClick(find<QPushButton>("Button4"), Qt::LeftButton);
    dialogs.answers.push_back((dir.path() / "z0.cfg").string());
    QTest::mouseClick(find<QPushButton>("Button7"), Qt::LeftButton);
    QTest::mouseClick(dialogIr(), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("ConnectButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("SearchAgainButton"), Qt::LeftButton);
  }

  // Which controls are off, as the user sees them.
  struct Locked {
    bool list, sniffer, restore, dialog, tabs, connection, logUsable;
  };
  Locked locked() {
    return {!find<QListWidget>("ListBox1")->isEnabled(),
            !find<QPushButton>("Button4")->isEnabled(),
            !find<QPushButton>("Button7")->isEnabled(),
            !dialogIr()->isEnabled(),
            !find<QTabWidget>("PageControl1")->tabBar()->isEnabled(),
            !find<QPushButton>("ConnectButton")->isEnabled(),
            find<ui::LogView>("LogMemo")->isEnabled()};
  }

  std::string expectedTrace() {
    auto image = std::make_unique<FirmwareImage>();
    EXPECT_EQ(LoadFirmwareImage(kImage, *image).outcome, ImageLoadOutcome::Loaded);
    std::string trace = " P1 P2";
    trace += test::WatchedLink::writeItem(
        std::vector<std::uint8_t>{0x7E, 0x01, 0x03, 0x00, 0x01, 0x65, 0x32, 0xE7});
    trace += " P1 P2";
    for (std::size_t k = 0; k < image->pageCount(); ++k) {
      std::vector<std::uint8_t> page = {0xAA, 0x55, 0xAA, 0x50};
      const auto record = image->record(k);
      page.insert(page.end(), record.begin(), record.end());
      trace += " P1 P2" + test::WatchedLink::writeItem(page);
    }
    return trace;
  }

  test::TempDir dir;
  SteadyClock clock;
  test::AnsweringDialogs dialogs;
  std::unique_ptr<Link> sim;
  std::unique_ptr<test::WatchedLink> watched;
  std::unique_ptr<ui::TForm1> form1;
  std::unique_ptr<ui::TForm2> form2;
};

TEST_F(UpdateLockTest, NothingTheUserDoesReachesTheLinkUntilTheUpdateHasEnded) {
  auto* bar = find<QProgressBar>("ProgressBar1");
  const std::string codeBefore = configCode(form1->view().model.pending);
  const bool irBefore = dialogIr()->isChecked();

  clearTrace();
  QTest::mouseClick(find<QPushButton>("Button3"), Qt::LeftButton);
  // The controls are off from the click on, before the bus thread has even
  // taken it.
  const Locked atClick = locked();
  clickAround();
  // The window stays live through the wait for the loader and shows its
  // count.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form1->view().waitingForProductId; }, 5000));
  const Locked duringWait = locked();
  const QString waitText = bar->text();
  clickAround();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !form1->view().waitingForProductId && form1->view().updateHoldsLink; }, 10000));
  EXPECT_TRUE(waitText.startsWith("waiting for the device: ")) << waitText.toStdString();
  for (const auto& [what, state] :
       {std::pair{"at the click", atClick}, std::pair{"during the wait", duringWait},
        std::pair{"after record 0", locked()}}) {
    EXPECT_TRUE(state.list) << what;
    EXPECT_TRUE(state.sniffer) << what;
    EXPECT_TRUE(state.restore) << what;
    EXPECT_TRUE(state.dialog) << what;
    EXPECT_TRUE(state.tabs) << what;
    EXPECT_TRUE(state.connection) << what;
    EXPECT_TRUE(state.logUsable) << what;
  }

  // During the upload, between the records.
  EXPECT_TRUE(bar->isTextVisible());
  EXPECT_TRUE(bar->text().startsWith("Update running: page ")) << bar->text().toStdString();
  EXPECT_TRUE(bar->text().endsWith(" of 8")) << bar->text().toStdString();
  clickAround();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return session([](BusSession& s) { return s.firmwareUpdate().state().pageIndex; }) >= 3;
      },
      10000));
  clickAround();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form1->view().updateHoldsLink; }, 10000));
  form1->settle();

  // The loader got the records and nothing else; the clicks left nothing
  // behind to go out later.
  EXPECT_EQ(trace(), expectedTrace());
  form1->runOnBus([&](WindowSession&) {
    auto& bus = dynamic_cast<SimLink&>(*sim).bus();
    ASSERT_NE(bus.deviceLoader(), nullptr);
    for (const auto& receipt : bus.deviceLoader()->receipts()) {
      EXPECT_EQ(receipt.attempt, 1) << "page " << receipt.page;
    }
  });
  EXPECT_EQ(form1->view().model.devices.selectedRow, 0);
  EXPECT_FALSE(form1->view().sniffing);
  EXPECT_EQ(configCode(form1->view().model.pending), codeBefore);
  EXPECT_EQ(dialogIr()->isChecked(), irBefore);
  EXPECT_EQ(dialogs.asked, std::vector<FileDialogId>{FileDialogId::UpdateDialog});
  EXPECT_FALSE(bar->isTextVisible());

  // Everything is back and works.
  const Locked after = locked();
  EXPECT_FALSE(after.list || after.sniffer || after.restore || after.dialog || after.tabs ||
               after.connection);
  // "Connection..." opened no dialog and "Search again" started no search:
  // the link is where it was, still connected.
  EXPECT_EQ(form1->findChild<QDialog*>("ConnectionDialog"), nullptr);
  EXPECT_EQ(form1->view().link.phase, LinkPhase::Connected);
  QTest::mouseClick(find<QPushButton>("Button4"), Qt::LeftButton);
  form1->settle();
  EXPECT_TRUE(form1->view().sniffing);
  QTest::mouseClick(dialogIr(), Qt::LeftButton);
  form1->settle();
  EXPECT_EQ(configCode(form1->view().model.pending), "2");
  clearTrace();
  clickRow(1);
  form1->settle();
  EXPECT_EQ(form1->view().model.devices.selectedRow, 1);
  EXPECT_NE(trace().find(" W"), std::string::npos);  // its state read
}

}  // namespace
}  // namespace mlink
