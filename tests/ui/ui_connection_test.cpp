// The window's connections, offscreen: the link's state in the status line,
// a link that goes away and comes back (the simulator's terminal, a serial
// server in front of it), the connection dialog switching links, the
// remembered connection (and the menu's demo action, which never becomes it),
// "Search again", and an emulated FTDI adapter on a real kernel when the
// rig of tests/usb/ftdi-rig runs these tests in its guest.
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/connection.h"
#include "app/user_folder.h"
#include "support/build_paths.h"
#include "support/fake_port_tree.h"
#include "support/mlink_sim_process.h"
#include "support/scoped_env.h"
#include "support/ser2net_server.h"
#include "ui/connection_dialog.h"
#include "ui/log_view.h"
#include "ui/start_connection.h"
#include "ui_fixture.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr int kLongWaitMs = 30000;

// One zone controller only, so that a discovery shows which bus it ran on.
constexpr const char* kOneZone = R"({"interface": {"kind": "packet"},
  "devices": [{"address": "Z0"}]})";
const Lines kOneZoneRows = {"Source Control Z-A"};
const Lines kDemoRows = {"Source Control Z-A", "Source Control Z-C", "Amplifier A1", "Amplifier A3",
                         "Sequencer S5"};

class ConnectionWindow {
 public:
  ~ConnectionWindow() {
    if (form1) form1->close();
    form1.reset();
  }

  void open(const LinkRequest& request, std::optional<fs::path> memory = std::nullopt,
            int attempts = kStartUpAttempts) {
    std::string error;
    std::unique_ptr<Link> link = makeLink(request, clock, error);
    ASSERT_TRUE(link) << error;
    form1 = std::make_unique<ui::TForm1>(std::move(link), request, std::move(memory), clock,
                                         SessionOptions{dir.path(), attempts}, &dialogs);
    form1->show();
  }

  // As the program starts the window from `commandLine` (its name first),
  // with the user's data and config folders under `home`.
  void start(const std::vector<std::string>& commandLine, const fs::path& home) {
    ui::WindowOptions options;
    CLI::App cli;
    ui::addWindowOptions(cli, options);
    std::vector<const char*> argv;
    for (const std::string& word : commandLine) argv.push_back(word.c_str());
    ASSERT_NO_THROW(cli.parse(static_cast<int>(argv.size()), argv.data()));
    fs::path workdir = options.workdir;
    if (options.userFolder) {
      const UserFolder folder =
          openUserFolder((home / "data").c_str(), nullptr,
                         dataFoldersOf(fs::path(mlink::test::binaryDir()) / "morvaline-link"));
      ASSERT_EQ(folder.error, "");
      workdir = folder.folder;
    }
    const std::optional<fs::path> memory = connectionMemoryPath((home / "config").c_str(), nullptr);
    ui::StartLink link = ui::makeStartLink(options.link, loadConnectionMemory(*memory), clock);
    ASSERT_TRUE(link.link) << link.error;
    form1 = std::make_unique<ui::TForm1>(std::move(link.link), link.request, memory, clock,
                                         SessionOptions{workdir}, &dialogs);
    form1->show();
  }

  template <typename T>
  T* find(const char* name) {
    T* w = form1->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }

  std::string status() { return find<QLabel>("LinkStatus")->text().toStdString(); }
  bool waitForStatus(const std::string& start, int ms = kLongWaitMs) {
    return QTest::qWaitFor([&] { return status().rfind(start, 0) == 0; }, ms);
  }

  Lines log() {
    Lines lines;
    const auto* view = find<ui::LogView>("LogMemo");
    for (std::size_t i = 0; i < view->lineCount(); ++i) {
      lines.push_back(view->line(i).toStdString());
    }
    return lines;
  }
  std::string logText() {
    std::string text;
    for (const std::string& line : log()) text += line + "\n";
    return text;
  }
  std::size_t countStartingWith(const std::string& start) {
    const Lines lines = log();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(start, 0) == 0; }));
  }

  Lines discover() {
    click("Button1");
    form1->settle();
    Lines rows;
    auto* list = find<QListWidget>("ListBox1");
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
    return rows;
  }
  void clickRow(int row) {
    auto* list = find<QListWidget>("ListBox1");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    form1->settle();
  }

  // "Connection...": the dialog it opened.
  ui::ConnectionDialog* openDialog() {
    click("ConnectButton");
    for (auto* dialog : form1->findChildren<ui::ConnectionDialog*>()) {
      if (dialog->isVisible()) return dialog;
    }
    ADD_FAILURE() << "no connection dialog";
    return nullptr;
  }
  // Presses a button of the dialog; the window has switched (or kept) its
  // link when this returns.
  void press(ui::ConnectionDialog* dialog, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    form1->settle();
  }

  test::TempDir dir;
  SteadyClock clock;
  test::AnsweringDialogs dialogs;
  std::unique_ptr<ui::TForm1> form1;
};

template <typename T>
T* inDialog(ui::ConnectionDialog* dialog, const char* name) {
  T* w = dialog->findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// ---- A link that goes away and comes back ----

// The far side of the window's link, which can vanish and return.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual std::string unavailable() const = 0;  // why it cannot run here; empty: it can
  virtual LinkRequest request() const = 0;
  virtual void vanish() = 0;
  virtual void comeBack() = 0;
  virtual std::string lostLine() const = 0;  // the start of the log's line
  virtual std::string backLine() const = 0;
};

// mlink-sim behind its terminal, found under the same path when restarted.
class SimTerminalRig final : public Rig {
 public:
  SimTerminalRig() : path_((dir_ / "bus").string()) { sim_.emplace(std::string(), path_); }
  std::string unavailable() const override {
    return sim_->path().empty() ? "mlink-sim did not start" : "";
  }
  LinkRequest request() const override {
    return LinkRequest{.link = {LinkType::Port, path_}, .chosen = 1};
  }
  void vanish() override { sim_.reset(); }
  void comeBack() override { sim_.emplace(std::string(), path_); }
  std::string lostLine() const override { return "connection to " + path_ + " lost: "; }
  std::string backLine() const override { return "connection to " + path_ + " back"; }

 private:
  test::TempDir dir_;
  std::string path_;
  std::optional<test::MlinkSimProcess> sim_;
};

// ser2net (RFC 2217) in front of mlink-sim's terminal; the server ends and
// starts again on the same port, the simulator stays.
class SerialServerRig final : public Rig {
 public:
  SerialServerRig() {
    if (!sim_.path().empty() && test::Ser2netServer::installed()) {
      server_.emplace(sim_.path(), true);
      if (server_->running()) address_ = server_->address();
    }
  }
  std::string unavailable() const override {
    if (sim_.path().empty()) return "mlink-sim did not start";
    if (!test::Ser2netServer::installed()) return "ser2net is not installed";
    return server_->running() ? "" : "ser2net did not start: " + server_->log();
  }
  LinkRequest request() const override {
    return LinkRequest{.link = {LinkType::Rfc2217, address_}, .chosen = 1};
  }
  void vanish() override { server_->kill(); }
  void comeBack() override {
    const std::uint16_t port = server_->port();
    server_.reset();
    server_.emplace(sim_.path(), true, port);
    ASSERT_TRUE(server_->running()) << server_->log();
  }
  std::string lostLine() const override {
    return "connection to serial server " + address_ + " lost: ";
  }
  std::string backLine() const override {
    return "connection to serial server " + address_ + " back";
  }

 private:
  test::MlinkSimProcess sim_;
  std::optional<test::Ser2netServer> server_;
  std::string address_;
};

bool isTemperatureRequest(const std::string& line) {
  return line.rfind("Request: <A1.R1,t1-??>", 0) == 0;
}
bool isTemperatureAnswer(const std::string& line) {
  return line.rfind("Response: <R1.A1,At-", 0) == 0;
}

// Whether the log, after `from`, holds a temperature request of A1 that got
// its answer.
bool temperaturesPolledAfter(const Lines& log, std::size_t from) {
  const auto request = std::find_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(),
                                    isTemperatureRequest);
  return request != log.end() && std::find_if(request, log.end(), isTemperatureAnswer) != log.end();
}

void lostAndBack(Rig& rig) {
  if (const std::string why = rig.unavailable(); !why.empty()) GTEST_SKIP() << why;
  ConnectionWindow w;
  w.open(rig.request());
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  ASSERT_EQ(w.discover(), kDemoRows);
  w.clickRow(2);  // Amplifier A1: its page, and its temperatures in the poll
  ASSERT_TRUE(QTest::qWaitFor([&] { return temperaturesPolledAfter(w.log(), 0); }, kLongWaitMs))
      << w.logText();

  rig.vanish();
  ASSERT_TRUE(w.waitForStatus("lost: ")) << w.status() << "\n" << w.logText();
  EXPECT_NE(w.status().find("waiting for it to come back"), std::string::npos) << w.status();
  EXPECT_TRUE(w.find<QPushButton>("SearchAgainButton")->isEnabled());
  // The watch tries the link again meanwhile; the loss is said once.
  ASSERT_TRUE(ui::waitForTimerRuns(*w.form1, TimerId::Reconnect, 2));
  EXPECT_EQ(w.countStartingWith(rig.lostLine()), 1u) << w.logText();

  // The window answers: another page by its tab, then the amplifier's row.
  auto* pages = w.find<QTabWidget>("PageControl1");
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(0).center());
  w.form1->settle();
  EXPECT_EQ(pages->currentIndex(), 0);
  w.clickRow(2);
  EXPECT_EQ(w.form1->view().model.devices.selectedRow, 2);
  EXPECT_EQ(pages->currentIndex(), static_cast<int>(Page::Amplifier));
  EXPECT_EQ(w.status().rfind("lost: ", 0), 0u) << w.status();

  rig.comeBack();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.countStartingWith(rig.backLine()) == 1; }, kLongWaitMs))
      << w.logText();
  EXPECT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_FALSE(w.find<QPushButton>("SearchAgainButton")->isEnabled());
  const Lines log = w.log();
  const std::size_t back =
      static_cast<std::size_t>(std::find(log.begin(), log.end(), rig.backLine()) - log.begin());
  EXPECT_TRUE(QTest::qWaitFor([&] { return temperaturesPolledAfter(w.log(), back); }, kLongWaitMs))
      << w.logText();
  EXPECT_EQ(w.countStartingWith(rig.lostLine()), 1u) << w.logText();
}

TEST(LinkLossWindowTest, ASimulatorThatEndsAndStartsAgainIsPolledAgain) {
  SimTerminalRig rig;
  lostAndBack(rig);
}

TEST(LinkLossWindowTest, ASerialServerThatEndsAndStartsAgainIsPolledAgain) {
  SerialServerRig rig;
  lostAndBack(rig);
}

// "Discover Devices" asks the bus: while the link is lost it is off, says
// why in its tooltip, and the list keeps the devices found before.
TEST(LinkLossWindowTest, DiscoverWaitsForALostLinkAndKeepsTheList) {
  SimTerminalRig rig;
  if (const std::string why = rig.unavailable(); !why.empty()) GTEST_SKIP() << why;
  ConnectionWindow w;
  w.open(rig.request());
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  ASSERT_EQ(w.discover(), kDemoRows);
  auto* discover = w.find<QPushButton>("Button1");
  EXPECT_TRUE(discover->isEnabled());
  EXPECT_TRUE(discover->toolTip().isEmpty());

  rig.vanish();
  ASSERT_TRUE(w.waitForStatus("lost: ")) << w.status();
  EXPECT_FALSE(discover->isEnabled());
  EXPECT_EQ(discover->toolTip().toStdString(), "Not available: " + w.status());
  // A click that reached the bus thread anyway (queued before the loss)
  // leaves the list as it was.
  w.form1->post([](BusContext& c) { c.session().discover(); });
  w.form1->settle();
  Lines rows;
  auto* list = w.find<QListWidget>("ListBox1");
  for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
  EXPECT_EQ(rows, kDemoRows);
  EXPECT_EQ(w.countStartingWith("Discovery not started: the connection to the bus is lost."), 1u)
      << w.logText();

  rig.comeBack();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_TRUE(discover->isEnabled());
  EXPECT_TRUE(discover->toolTip().isEmpty());
  EXPECT_EQ(w.discover(), kDemoRows);
}

// "Search again" while lost: its five attempts fail while the simulator is
// away, the watch goes on, and the window reconnects when it comes back.
TEST(LinkLossWindowTest, SearchAgainWhileLostKeepsWaitingForTheDevice) {
  SimTerminalRig rig;
  if (const std::string why = rig.unavailable(); !why.empty()) GTEST_SKIP() << why;
  ConnectionWindow w;
  w.open(rig.request());
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  ASSERT_EQ(w.discover(), kDemoRows);
  rig.vanish();
  ASSERT_TRUE(w.waitForStatus("lost: ")) << w.status();

  w.click("SearchAgainButton");
  ASSERT_TRUE(w.waitForStatus("searching")) << w.status();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.countStartingWith("no Interface found") == 5; }, kLongWaitMs))
      << w.logText();
  ASSERT_TRUE(w.waitForStatus("lost: ")) << w.status();
  EXPECT_EQ(w.countStartingWith("not found"), 0u) << w.logText();

  rig.comeBack();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status() << "\n" << w.logText();
  EXPECT_EQ(w.countStartingWith(rig.backLine()), 1u) << w.logText();
  EXPECT_EQ(w.discover(), kDemoRows);
}

// The simulator comes back with a packet interface whose first identify
// reply is late, so that one detection takes it for a serial adapter: the
// window detects again and announces only the packet interface.
TEST(LinkLossWindowTest, AComebackWhoseIdentifyReplyIsLateOnceIsAnnouncedAsThePacketInterface) {
  test::TempDir simDir;
  const std::string path = (simDir / "bus").string();
  nlohmann::json late = nlohmann::json::parse(
      test::readFile(fs::path(mlink::test::sourceDir()) / "data/sim/demo.json"));
  late["interface"]["lateIdentify"] = {{"first", 1}, {"count", 1}, {"delayMs", 200}};
  const std::string lateScenario = (simDir / "late.json").string();
  test::writeFile(lateScenario, late.dump());

  std::optional<test::MlinkSimProcess> sim;
  sim.emplace(std::string(), path);
  if (sim->path().empty()) GTEST_SKIP() << "mlink-sim did not start";
  ConnectionWindow w;
  w.open(LinkRequest{.link = {LinkType::Port, path}, .chosen = 1});
  ASSERT_TRUE(w.waitForStatus("connected: packet interface")) << w.status();
  ASSERT_EQ(w.discover(), kDemoRows);

  sim.reset();
  ASSERT_TRUE(w.waitForStatus("lost: ")) << w.status();
  sim.emplace(lateScenario, path);
  ASSERT_FALSE(sim->path().empty());
  const std::string back = "connection to " + path + " back";
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.countStartingWith(back) == 1; }, kLongWaitMs))
      << w.logText();
  // The log line and the status come from the bus thread one after the
  // other; the window has both once it has taken what the bus has done.
  w.form1->settle();
  EXPECT_EQ(w.status().rfind("connected: packet interface", 0), 0u) << w.status();
  EXPECT_EQ(w.countStartingWith("the interface on " + path +
                                " answered as another kind than before; detecting it again"),
            1u)
      << w.logText();
  // The detection that counted is the packet interface's, with its serial number.
  const Lines log = w.log();
  const auto at = std::find(log.begin(), log.end(), back);
  ASSERT_GE(at - log.begin(), 2);
  EXPECT_EQ(*(at - 2), "TESSAPORT QX-4 initialized");
  EXPECT_EQ((at - 1)->rfind("   SN: ", 0), 0u);
  EXPECT_EQ(w.discover(), kDemoRows);
}

// ---- The connection dialog ----

// Opened on what is in use, the dialog gives it back unchanged on OK; an
// adapter remembered under another node is found by its serial number.
TEST(ConnectionDialogTest, OpensOnTheConnectionInUse) {
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "MLT0001", "FTDI", "FT232R USB UART"});
  test::ScopedEnv sys(kSysfsRootVariable, tree.roots().sysfs);
  test::ScopedEnv dev(kDevRootVariable, tree.roots().dev);
  const std::string node = tree.node("ttyUSB0");
  struct Case {
    LinkRequest current;
    const char* kind;  // the radio button that is on
    LinkSpec choice;
  };
  const Case cases[] = {
      {{}, "PortChoice", {}},
      {{.link = {LinkType::Port, node}}, "PortChoice", {LinkType::Port, node, "MLT0001"}},
      {{.link = {LinkType::Port, "/dev/ttyUSB7", "MLT0001"}},
       "PortChoice",
       {LinkType::Port, node, "MLT0001"}},
      {{.link = {LinkType::Port, "/tmp/pty-of-a-simulator"}},
       "PortChoice",
       {LinkType::Port, "/tmp/pty-of-a-simulator", ""}},
      {{.link = {LinkType::Rfc2217, "bus-server:4001"}},
       "ServerChoice",
       {LinkType::Rfc2217, "bus-server:4001", ""}},
      {{.link = {LinkType::Tcp, "10.0.0.7:2000"}},
       "ServerChoice",
       {LinkType::Tcp, "10.0.0.7:2000", ""}},
      {{.link = {LinkType::Sim}}, "SimChoice", {LinkType::Sim, "", ""}},
      {{.link = {LinkType::Sim, "/srv/hall.json"}},
       "SimChoice",
       {LinkType::Sim, "/srv/hall.json", ""}},
  };
  test::AnsweringDialogs dialogs;
  for (const Case& c : cases) {
    ui::ConnectionDialog dialog(c.current, {}, dialogs);
    const std::string what = linkText(c.current.link);
    EXPECT_TRUE(inDialog<QRadioButton>(&dialog, c.kind)->isChecked()) << what;
    EXPECT_EQ(dialog.choice(), std::optional(c.choice)) << what;
  }
}

TEST(ConnectionDialogTest, EachPartGivesItsChoiceAsTheTechnicianFillsIt) {
  test::AnsweringDialogs dialogs;
  const std::vector<LinkSpec> servers = {{LinkType::Tcp, "hall:2000", ""},
                                         {LinkType::Rfc2217, "stage:4001", ""}};
  ui::ConnectionDialog dialog(LinkRequest{.link = {LinkType::Sim}}, servers, dialogs);
  dialog.show();
  auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);

  // The recent servers, each with the protocol it was used with.
  auto* address = inDialog<QComboBox>(&dialog, "ServerAddress");
  ASSERT_EQ(address->count(), 2);
  address->setFocus();
  for (const LinkSpec& server : servers) {
    QTest::keyClick(address, Qt::Key_Down);
    EXPECT_TRUE(inDialog<QRadioButton>(&dialog, "ServerChoice")->isChecked());
    EXPECT_EQ(dialog.choice(), std::optional(server));
  }
  // Another address typed in, as raw TCP.
  address->clearEditText();
  EXPECT_FALSE(ok->isEnabled());  // a server needs its address
  QTest::keyClicks(address->lineEdit(), "10.1.1.1:3000");
  auto* protocol = inDialog<QComboBox>(&dialog, "ServerProtocol");
  protocol->setFocus();
  QTest::keyClick(protocol, Qt::Key_Down);
  EXPECT_EQ(dialog.choice(), std::optional(LinkSpec{LinkType::Tcp, "10.1.1.1:3000", ""}));
  EXPECT_TRUE(ok->isEnabled());

  // A device node typed in.
  QTest::keyClicks(inDialog<QLineEdit>(&dialog, "PortPath"), "/dev/pts/7");
  EXPECT_EQ(dialog.choice(), std::optional(LinkSpec{LinkType::Port, "/dev/pts/7", ""}));

  // The simulated bus with a scenario file from its "..." button.
  dialogs.answers.push_back("/srv/hall.json");
  QTest::mouseClick(inDialog<QPushButton>(&dialog, "ScenarioBrowse"), Qt::LeftButton);
  EXPECT_EQ(dialogs.asked, std::vector{FileDialogId::ScenarioDialog});
  EXPECT_EQ(dialog.choice(), std::optional(LinkSpec{LinkType::Sim, "/srv/hall.json", ""}));
}

// A technician knows a port by what it is and its serial number: the rows
// say so, with the node; the link as the command line names it is a detail.
TEST(ConnectionDialogTest, PortsAreShownByDescriptionAndSerialNumber) {
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "MLT0001", "FTDI", "FT232R USB UART"});
  tree.addUart("ttyS0", 4);
  test::ScopedEnv sys(kSysfsRootVariable, tree.roots().sysfs);
  test::ScopedEnv dev(kDevRootVariable, tree.roots().dev);
  const std::string usb0 = tree.node("ttyUSB0");
  const std::string s0 = tree.node("ttyS0");
  const std::string byId = tree.node("serial/by-id/usb-FTDI_FT232R_USB_UART_MLT0001-if00-port0");
  struct Row {
    std::string text;
    std::string details;  // the tooltip
  };
  const std::vector<Row> rows = {
      {"the first FTDI adapter (the default)", ""},
      {"FTDI FT232R USB UART, serial number MLT0001 (" + usb0 + ")",
       "--port " + usb0 + "\n" + byId},
      {s0, "--port " + s0},
  };
  test::AnsweringDialogs dialogs;
  ui::ConnectionDialog dialog(LinkRequest{}, {}, dialogs);
  auto* ports = inDialog<QListWidget>(&dialog, "PortList");
  ASSERT_EQ(ports->count(), static_cast<int>(rows.size()));
  for (int i = 0; i < ports->count(); ++i) {
    EXPECT_EQ(ports->item(i)->text().toStdString(), rows[static_cast<std::size_t>(i)].text) << i;
    EXPECT_EQ(ports->item(i)->toolTip().toStdString(), rows[static_cast<std::size_t>(i)].details)
        << i;
  }
  // Chosen by its row, the port is still the link of the listing.
  ports->setCurrentRow(1);
  EXPECT_EQ(dialog.choice(), std::optional(LinkSpec{LinkType::Port, usb0, "MLT0001"}));
  EXPECT_EQ(inDialog<QLineEdit>(&dialog, "PortPath")->text().toStdString(), usb0);
}

// Device nodes typed in before are offered under "Device node:", the
// serial servers under "Address:", each where it belongs.
TEST(ConnectionDialogTest, DeviceNodesTypedBeforeAreOffered) {
  test::AnsweringDialogs dialogs;
  const std::vector<LinkSpec> recent = {{LinkType::Tcp, "hall:2000", ""},
                                        {LinkType::Port, "/dev/pts/7", ""},
                                        {LinkType::Port, "/tmp/sim-terminal", ""}};
  ui::ConnectionDialog dialog(LinkRequest{.link = {LinkType::Sim}}, recent, dialogs);
  dialog.show();
  auto* nodes = inDialog<QComboBox>(&dialog, "PortPaths");
  ASSERT_EQ(nodes->count(), 2);
  EXPECT_EQ(inDialog<QComboBox>(&dialog, "ServerAddress")->count(), 1);
  EXPECT_TRUE(inDialog<QLineEdit>(&dialog, "PortPath")->text().isEmpty());
  nodes->setFocus();
  for (const std::size_t i : {1u, 2u}) {
    QTest::keyClick(nodes, Qt::Key_Down);
    EXPECT_TRUE(inDialog<QRadioButton>(&dialog, "PortChoice")->isChecked());
    EXPECT_EQ(inDialog<QListWidget>(&dialog, "PortList")->currentRow(), -1);
    EXPECT_EQ(dialog.choice(), std::optional(recent[i]));
  }
  // One typed over it is taken as typed.
  auto* path = inDialog<QLineEdit>(&dialog, "PortPath");
  path->clear();
  QTest::keyClicks(path, "/dev/pts/7x");
  EXPECT_EQ(dialog.choice(), std::optional(LinkSpec{LinkType::Port, "/dev/pts/7x", ""}));
}

// ---- Switching the window's link ----

TEST(ConnectionWindowTest, TheDialogSwitchesFromTheSimulatedBusToAPortAndBack) {
  ConnectionWindow w;
  test::MlinkSimProcess sim;
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim did not start";
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "MLT0001", "FTDI", "FT232R USB UART"}, sim.path());
  test::ScopedEnv sys(kSysfsRootVariable, tree.roots().sysfs);
  test::ScopedEnv dev(kDevRootVariable, tree.roots().dev);
  const std::string node = tree.node("ttyUSB0");
  const std::string scenario = (w.dir / "one-zone.json").string();
  test::writeFile(scenario, kOneZone);

  w.open(LinkRequest{.link = {LinkType::Sim, scenario}, .chosen = 1});
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_NE(w.status().find("simulated bus"), std::string::npos) << w.status();
  ASSERT_EQ(w.discover(), kOneZoneRows);

  // To the adapter that the port list shows.
  ui::ConnectionDialog* dialog = w.openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(inDialog<QRadioButton>(dialog, "SimChoice")->isChecked());
  EXPECT_EQ(inDialog<QLineEdit>(dialog, "ScenarioFile")->text().toStdString(), scenario);
  auto* ports = inDialog<QListWidget>(dialog, "PortList");
  ASSERT_EQ(ports->count(), 2);  // the first FTDI adapter, and ttyUSB0
  EXPECT_TRUE(ports->item(1)->text().startsWith("FTDI FT232R USB UART, serial number MLT0001"))
      << ports->item(1)->text().toStdString();
  EXPECT_TRUE(ports->item(1)->toolTip().startsWith(QString::fromStdString("--port " + node)))
      << ports->item(1)->toolTip().toStdString();
  QTest::mouseClick(ports->viewport(), Qt::LeftButton, {},
                    ports->visualItemRect(ports->item(1)).center());
  w.press(dialog, QDialogButtonBox::Ok);
  w.form1->settle();
  EXPECT_EQ(w.countStartingWith("connecting to --port " + node), 1u) << w.logText();
  EXPECT_EQ(w.find<QListWidget>("ListBox1")->count(), 0);  // the old bus's devices are gone
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_NE(w.status().find(node), std::string::npos) << w.status();
  EXPECT_EQ(w.discover(), kDemoRows);

  // Back to the scenario, chosen with "...".
  dialog = w.openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(inDialog<QRadioButton>(dialog, "PortChoice")->isChecked());
  EXPECT_EQ(inDialog<QListWidget>(dialog, "PortList")->currentRow(), 1);
  w.dialogs.answers.push_back(scenario);
  QTest::mouseClick(inDialog<QPushButton>(dialog, "ScenarioBrowse"), Qt::LeftButton);
  w.press(dialog, QDialogButtonBox::Ok);
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_NE(w.status().find("simulated bus"), std::string::npos) << w.status();
  EXPECT_EQ(w.discover(), kOneZoneRows);

  // A link that cannot be made: said, and the window stays on its link.
  dialog = w.openDialog();
  ASSERT_NE(dialog, nullptr);
  auto* file = inDialog<QLineEdit>(dialog, "ScenarioFile");
  file->clear();
  QTest::keyClicks(file, (w.dir / "missing.json").string().c_str());
  w.press(dialog, QDialogButtonBox::Ok);
  w.form1->settle();
  ASSERT_EQ(w.dialogs.errors.size(), 1u);
  EXPECT_EQ(
      w.dialogs.errors[0].rfind("not connected to --sim=" + (w.dir / "missing.json").string(), 0),
      0u)
      << w.dialogs.errors[0];
  EXPECT_EQ(w.countStartingWith("not connected to "), 1u) << w.logText();
  EXPECT_EQ(w.status().rfind("connected: ", 0), 0u) << w.status();
  EXPECT_EQ(w.discover(), kOneZoneRows);
}

// A capture named on the command line is the window's own: it goes on in
// the same file when another connection is chosen, and the log menu shows it.
TEST(ConnectionWindowTest, ACaptureFromTheCommandLineGoesOnAcrossASwitchOfConnection) {
  ConnectionWindow w;
  const std::string scenario = (w.dir / "one-zone.json").string();
  test::writeFile(scenario, kOneZone);
  const fs::path capture = w.dir / "capture.txt";
  ui::StartLink start = ui::makeStartLink(
      LinkRequest{.link = {LinkType::Sim, scenario}, .chosen = 1, .capture = capture.string()},
      ConnectionMemory{}, w.clock);
  ASSERT_TRUE(start.link) << start.error;
  w.form1 = std::make_unique<ui::TForm1>(std::move(start.link), start.request, std::nullopt,
                                         w.clock, SessionOptions{w.dir.path()}, &w.dialogs);
  w.form1->show();
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  auto* box = w.form1->findChild<QAction*>("CaptureAction");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(w.countStartingWith("capturing traffic to " + capture.string()), 1u) << w.logText();
  ASSERT_EQ(w.discover(), kOneZoneRows);

  w.form1->post([](BusContext& c) { c.window.connect(LinkSpec{LinkType::Sim, "", ""}); }, true);
  w.form1->settle();
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  ASSERT_EQ(w.discover(), kDemoRows);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(w.countStartingWith("traffic capture ended"), 0u) << w.logText();

  // One file: one header, the close of the first link, and then the answers
  // of devices only the demo bus has.
  const std::string text = test::readFile(capture);
  std::size_t headers = 0;
  for (std::size_t at = text.find("# Morvaline Link traffic capture"); at != std::string::npos;
       at = text.find("# Morvaline Link traffic capture", at + 1)) {
    ++headers;
  }
  EXPECT_EQ(headers, 1u);
  const std::size_t closed = text.find("--  close");
  ASSERT_NE(closed, std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("R1.A1,A", closed), std::string::npos);
  EXPECT_EQ(text.find("R1.A1,A"), text.find("R1.A1,A", closed));
}

// ---- The remembered connection ----

TEST(StartConnectionTest, AnOptionOnTheCommandLineWinsOverTheRememberedConnection) {
  ConnectionMemory remembered;
  remembered.last = LinkSpec{LinkType::Port, "/dev/ttyUSB1", "A6008isP"};
  struct Case {
    const char* what;
    LinkRequest commandLine;
    ConnectionMemory memory;
    LinkRequest start;
  };
  const Case cases[] = {
      {"no option: the remembered one, with the command line's capture and pace",
       {.capture = "/tmp/c.txt", .pace = true},
       remembered,
       {.link = {LinkType::Port, "/dev/ttyUSB1", "A6008isP"},
        .chosen = 1,
        .capture = "/tmp/c.txt",
        .pace = true}},
      {"an option",
       {.link = {LinkType::Sim}, .chosen = 1},
       remembered,
       {.link = {LinkType::Sim}, .chosen = 1}},
      {"nothing remembered", {.capture = "/tmp/c.txt"}, {}, {.capture = "/tmp/c.txt"}},
  };
  for (const Case& c : cases) {
    const LinkRequest start = ui::startLinkRequest(c.commandLine, c.memory);
    EXPECT_EQ(start.link.type, c.start.link.type) << c.what;
    EXPECT_EQ(start.link.value, c.start.link.value) << c.what;
    EXPECT_EQ(start.chosen, c.start.chosen) << c.what;
    EXPECT_EQ(start.capture, c.start.capture) << c.what;
    EXPECT_EQ(start.pace, c.start.pace) << c.what;
    EXPECT_EQ(start.link.serial, c.start.link.serial) << c.what;
  }
}

TEST(StartConnectionTest, ARememberedConnectionThatCannotBeMadeGivesWayToTheCommandLine) {
  test::TempDir dir;
  const std::string gone = (dir / "hall.json").string();
  ConnectionMemory memory;
  memory.last = LinkSpec{LinkType::Sim, gone, ""};
  SteadyClock clock;
  const ui::StartLink start = ui::makeStartLink(LinkRequest{.pace = true}, memory, clock);
  ASSERT_NE(start.link, nullptr) << start.error;
  EXPECT_EQ(start.request.link.type, LinkType::FirstAdapter);
  EXPECT_TRUE(start.request.pace);
  EXPECT_EQ(start.notice.rfind("the last connection, --sim=" + gone + ", cannot be made: ", 0), 0u)
      << start.notice;

  // A link option of the command line that cannot be made is an error.
  const ui::StartLink named =
      ui::makeStartLink(LinkRequest{.link = {LinkType::Sim, gone}, .chosen = 1}, {}, clock);
  EXPECT_EQ(named.link, nullptr);
  EXPECT_NE(named.error, "");
}

// Remembered connections that cannot be made: the window starts all the
// same, on the command line's own choice, and one line says which was given
// up and why.
TEST(StartConnectionTest, ABrokenRememberedConnectionIsGivenUpInOneLine) {
  test::TempDir dir;
  test::writeFile(dir / "huge-number.json",
                  R"({"devices": [{"address": "A1", "levels": [1e400]}]})");
  test::writeFile(dir / "deep.json", std::string(5000, '[') + std::string(5000, ']'));
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  struct Case {
    std::string option;
    std::string value;
    std::string why;  // the end of the notice's "cannot be made: ..." part
  };
  const std::vector<Case> cases = {
      {"--ftdi", "abc", "--ftdi=abc: not a device number (0 to 99)"},
      {"--ftdi", "99999999999999", "--ftdi=99999999999999: not a device number (0 to 99)"},
      {"--d2xx", "-1", "--d2xx=-1: not a device number (0 to 99)"},
      {"--sim", (dir / "huge-number.json").string(),
       (dir / "huge-number.json").string() + ": the number 1e400 is too large (line 1, column 43)"},
      {"--sim", (dir / "deep.json").string(),
       (dir / "deep.json").string() + ": nested deeper than 64 levels (line 1, column 65)"},
      {"--sim", (dir / "fifo.json").string(),
       (dir / "fifo.json").string() +
           ": cannot read the scenario file (is a FIFO, not a regular file)"},
      {"--sim", (dir / "folder.json").string(),
       (dir / "folder.json").string() + ": cannot read the scenario file (is a folder)"},
      {"--sim", (dir / "missing.json").string(),
       (dir / "missing.json").string() +
           ": cannot read the scenario file (No such file or directory)"},
      {"--tcp", "no-port-here", ""},
      {"--rfc2217", "bench:99999999", ""},
  };
  for (const Case& c : cases) {
    const fs::path conf = dir / "connection.conf";
    test::writeFile(conf, "option=" + c.option + "\nvalue=" + c.value + "\nserial=\n");
    const ConnectionMemory memory = loadConnectionMemory(conf);
    ASSERT_TRUE(memory.last) << c.option << ' ' << c.value;
    VirtualClock clock;
    const ui::StartLink start = ui::makeStartLink(LinkRequest{}, memory, clock);
    EXPECT_NE(start.link, nullptr) << c.value;
    EXPECT_EQ(start.request.link.type, LinkType::FirstAdapter) << c.value;
    EXPECT_EQ(start.error, "") << c.value;
    const std::string head =
        "the last connection, " + linkText(*memory.last) + ", cannot be made: ";
    EXPECT_EQ(start.notice.rfind(head, 0), 0u) << start.notice;
    EXPECT_NE(start.notice.find(c.why + "; starting with the first FTDI adapter"),
              std::string::npos)
        << start.notice;
    EXPECT_EQ(start.notice.find('\n'), std::string::npos) << start.notice;
  }

  // The window starts on what is left, and searches there.
  const ConnectionMemory memory{LinkSpec{LinkType::Ftdi, "abc", ""}, {}};
  VirtualClock clock;
  const ui::StartLink start = ui::makeStartLink(LinkRequest{}, memory, clock);
  ASSERT_NE(start.link, nullptr) << start.error;
  ConnectionWindow w;
  w.open(start.request, std::nullopt, 1);
  EXPECT_TRUE(w.waitForStatus("not found: ")) << w.status();
}

TEST(ConnectionWindowTest, TheConnectionThatFoundAnInterfaceIsTheNextStart) {
  test::TempDir config;
  const fs::path memory = *connectionMemoryPath(config.path().c_str(), nullptr);
  test::MlinkSimProcess sim;
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim did not start";
  {
    ConnectionWindow w;
    w.open(LinkRequest{.link = {LinkType::Sim}, .chosen = 1}, memory);
    ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
    // The simulated bus of the command line is not a choice of connection.
    EXPECT_FALSE(fs::exists(memory)) << test::readFile(memory);

    // Chosen in the dialog, the same simulated bus is.
    ui::ConnectionDialog* dialog = w.openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(inDialog<QRadioButton>(dialog, "SimChoice"), Qt::LeftButton);
    w.press(dialog, QDialogButtonBox::Ok);
    ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
    EXPECT_EQ(loadConnectionMemory(memory).last, std::optional(LinkSpec{LinkType::Sim, "", ""}));

    dialog = w.openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(inDialog<QLineEdit>(dialog, "PortPath"), sim.path().c_str());
    w.press(dialog, QDialogButtonBox::Ok);
    ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  }
  const LinkSpec pty{LinkType::Port, sim.path(), ""};
  EXPECT_EQ(loadConnectionMemory(memory).last, std::optional(pty)) << test::readFile(memory);
  EXPECT_EQ(loadConnectionMemory(memory).nodes, std::vector{pty}) << test::readFile(memory);

  // The next start without an option uses it, and the dialog shows it.
  const LinkRequest start = ui::startLinkRequest(LinkRequest{}, loadConnectionMemory(memory));
  ConnectionWindow next;
  next.open(start, memory);
  ASSERT_TRUE(next.waitForStatus("connected: ")) << next.status();
  EXPECT_NE(next.status().find(sim.path()), std::string::npos) << next.status();
  ui::ConnectionDialog* dialog = next.openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->choice(), std::optional(pty));
  // The node typed in is offered again.
  auto* nodes = inDialog<QComboBox>(dialog, "PortPaths");
  ASSERT_EQ(nodes->count(), 1);
  EXPECT_EQ(nodes->itemText(0).toStdString(), sim.path());
  next.press(dialog, QDialogButtonBox::Cancel);
}

// The command line of an entry of the desktop menu (its Exec line; the entry
// quotes nothing), by the group's name.
std::vector<std::string> menuCommand(const std::string& group) {
  std::ifstream entry(mlink::test::sourceDir() + "/data/desktop/morvaline-link.desktop.in");
  std::string line;
  bool inGroup = false;
  while (std::getline(entry, line)) {
    if (!line.empty() && line[0] == '[') inGroup = line == "[" + group + "]";
    if (!inGroup || line.rfind("Exec=", 0) != 0) continue;
    std::vector<std::string> words;
    std::istringstream in(line.substr(5));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
  }
  ADD_FAILURE() << "no Exec line in the group " << group;
  return {};
}

// A technician tries the demo from the menu, then plugs in the adapter and
// starts the plain menu entry: the window looks for the adapter, not the
// demo; and the demo tried again leaves the adapter remembered.
TEST(MenuStartTest, TheDemoActionNeverTakesThePlaceOfTheAdapter) {
  const std::vector<std::string> demo = menuCommand("Desktop Action demo");
  const std::vector<std::string> plain = menuCommand("Desktop Entry");
  ASSERT_NE(std::find(demo.begin(), demo.end(), "--sim"), demo.end());
  ASSERT_EQ(std::find(plain.begin(), plain.end(), "--sim"), plain.end());
  test::MlinkSimProcess sim;
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim did not start";
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB0", {"0403", "6001", "MLT0001", "FTDI", "FT232R USB UART"}, sim.path());
  test::ScopedEnv sys(kSysfsRootVariable, tree.roots().sysfs);
  test::ScopedEnv dev(kDevRootVariable, tree.roots().dev);
  const std::string node = tree.node("ttyUSB0");
  test::TempDir home;
  const fs::path memory = *connectionMemoryPath((home / "config").c_str(), nullptr);
  const LinkSpec adapter{LinkType::Port, node, "MLT0001"};

  const auto startAs = [&](const std::vector<std::string>& commandLine, const std::string& where) {
    ConnectionWindow w;
    w.start(commandLine, home.path());
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(w.waitForStatus("connected: ")) << w.status() << "\n" << w.logText();
    EXPECT_NE(w.status().find(where), std::string::npos) << w.status();
  };

  startAs(demo, "simulated bus");
  EXPECT_FALSE(loadConnectionMemory(memory).last.has_value()) << test::readFile(memory);
  startAs(plain, node);
  EXPECT_EQ(loadConnectionMemory(memory).last, std::optional(adapter)) << test::readFile(memory);

  startAs(demo, "simulated bus");
  EXPECT_EQ(loadConnectionMemory(memory).last, std::optional(adapter)) << test::readFile(memory);
  startAs(plain, node);
}

TEST(ConnectionWindowTest, AMemoryThatCannotBeWrittenIsOneLineInTheLog) {
  test::MlinkSimProcess sim;
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim did not start";
  test::TempDir config;
  test::writeFile(config / "morvaline-link", "a file where the folder would be");
  const fs::path memory = *connectionMemoryPath(config.path().c_str(), nullptr);
  ConnectionWindow w;
  w.open(LinkRequest{.link = {LinkType::Port, sim.path()}, .chosen = 1}, memory);
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_EQ(w.countStartingWith("connection not remembered in " + memory.string() + ": "), 1u)
      << w.logText();
  EXPECT_EQ(w.discover(), kDemoRows);
}

// ---- Search again ----

TEST(ConnectionWindowTest, SearchAgainRunsTheSearchThatGaveUp) {
  ConnectionWindow w;
  const std::string path = (w.dir / "bus").string();
  w.open(LinkRequest{.link = {LinkType::Port, path}, .chosen = 1}, std::nullopt, 1);
  auto* again = w.find<QPushButton>("SearchAgainButton");
  ASSERT_TRUE(w.waitForStatus("not found: ")) << w.status();
  EXPECT_EQ(w.status(), "not found: no interface on " + path + " after 1 attempt");
  EXPECT_EQ(w.countStartingWith("no Interface found"), 1u) << w.logText();
  EXPECT_TRUE(again->isEnabled());

  QTest::mouseClick(again, Qt::LeftButton);
  w.form1->settle();
  EXPECT_EQ(w.status().rfind("searching", 0), 0u) << w.status();
  EXPECT_FALSE(again->isEnabled());
  ASSERT_TRUE(w.waitForStatus("not found: ")) << w.status();
  EXPECT_EQ(w.countStartingWith("no Interface found"), 2u) << w.logText();

  test::MlinkSimProcess sim(std::string(), path);
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim did not start";
  QTest::mouseClick(again, Qt::LeftButton);
  ASSERT_TRUE(w.waitForStatus("connected: ")) << w.status();
  EXPECT_FALSE(again->isEnabled());
  EXPECT_EQ(w.discover(), kDemoRows);
}

// ---- An emulated FTDI adapter (tests/usb/ftdi-rig) ----

// What the rig tells of the adapter its guest has: where the kernel put it,
// what it calls itself, and the commands that pull it and plug it in again.
// Elsewhere these tests are skipped.
struct EmulatedAdapter {
  std::string serial;       // MLINK_TEST_RIG_ADAPTER
  std::string node;         // MLINK_TEST_RIG_NODE: /dev/ttyUSBn
  std::string byId;         // MLINK_TEST_RIG_BY_ID: /dev/serial/by-id/...
  std::string description;  // MLINK_TEST_RIG_DESCRIPTION: maker and product
  std::string unplug;       // MLINK_TEST_RIG_UNPLUG
  std::string plug;         // MLINK_TEST_RIG_PLUG

  static std::optional<EmulatedAdapter> fromEnvironment() {
    auto get = [](const char* name) {
      const char* value = std::getenv(name);
      return std::string(value != nullptr ? value : "");
    };
    EmulatedAdapter a{get("MLINK_TEST_RIG_ADAPTER"), get("MLINK_TEST_RIG_NODE"),
                      get("MLINK_TEST_RIG_BY_ID"),   get("MLINK_TEST_RIG_DESCRIPTION"),
                      get("MLINK_TEST_RIG_UNPLUG"),  get("MLINK_TEST_RIG_PLUG")};
    if (a.serial.empty() || a.node.empty() || a.unplug.empty() || a.plug.empty()) {
      return std::nullopt;
    }
    return a;
  }
};

constexpr const char* kRigOnly =
    "runs in the guest of tests/usb/ftdi-rig, which names its adapter in MLINK_TEST_RIG_*";

// The adapter as the connection dialog gives it: its node and serial number.
class EmulatedAdapterRig final : public Rig {
 public:
  EmulatedAdapterRig() : adapter_(EmulatedAdapter::fromEnvironment()) {}
  std::string unavailable() const override { return adapter_ ? "" : kRigOnly; }
  LinkRequest request() const override {
    return LinkRequest{.link = {LinkType::Port, adapter_->node, adapter_->serial}, .chosen = 1};
  }
  void vanish() override {
    ASSERT_EQ(std::system(adapter_->unplug.c_str()), 0) << adapter_->unplug;
  }
  void comeBack() override { ASSERT_EQ(std::system(adapter_->plug.c_str()), 0) << adapter_->plug; }
  std::string lostLine() const override { return "connection to " + adapter_->node + " lost: "; }
  std::string backLine() const override { return "connection to " + adapter_->node + " back"; }

 private:
  std::optional<EmulatedAdapter> adapter_;
};

TEST(EmulatedAdapterTest, TheConnectionDialogListsItByDescriptionAndSerialNumber) {
  const std::optional<EmulatedAdapter> adapter = EmulatedAdapter::fromEnvironment();
  if (!adapter) GTEST_SKIP() << kRigOnly;
  test::AnsweringDialogs dialogs;
  ui::ConnectionDialog dialog(LinkRequest{}, {}, dialogs);
  auto* ports = inDialog<QListWidget>(&dialog, "PortList");
  const std::string text =
      adapter->description + ", serial number " + adapter->serial + " (" + adapter->node + ")";
  int row = -1;
  Lines rows;
  for (int i = 0; i < ports->count(); ++i) {
    rows.push_back(ports->item(i)->text().toStdString());
    if (rows.back() == text) row = i;
  }
  ASSERT_GE(row, 0) << text << " not among " << ::testing::PrintToString(rows);
  EXPECT_EQ(ports->item(row)->toolTip().toStdString(),
            "--port " + adapter->node + "\n" + adapter->byId);
  ports->setCurrentRow(row);
  EXPECT_EQ(dialog.choice(),
            std::optional(LinkSpec{LinkType::Port, adapter->node, adapter->serial}));
}

// Pulled by QEMU's monitor while the window polls an amplifier through it,
// and plugged in again: the window says so once and polls again.
TEST(EmulatedAdapterTest, TheWindowFollowsTheAdapterOutAndBack) {
  EmulatedAdapterRig rig;
  lostAndBack(rig);
}

}  // namespace
}  // namespace mlink
