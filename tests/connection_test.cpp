// The window's connections: what is remembered per user and how it is read
// back, and a remembered adapter found again under another device node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/connection.h"
#include "link/clock.h"
#include "support/fake_port_tree.h"
#include "support/pty_peer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

namespace fs = std::filesystem;

// Connections are folded into a ConnectionMemory by rememberConnection, written out by
// saveConnectionMemory and read again by loadConnectionMemory; the first tests check that this
// round trip keeps the last connection and the recent lists. The later tests cover the choices
// around it: what linkToRemember makes of a request and the place that was opened, which start
// links remembersStartLink accepts, and how makeLink finds an adapter by its serial number after
// its node has changed. Each test builds its own memory, folder or port tree.
TEST(ConnectionMemoryTest, WhatIsSavedIsReadBack) {
  test::TempDir dir;
  // The two folders above the file do not exist yet, so the save has to create them.
  const fs::path file = dir.path() / "config" / "morvaline-link" / "connection.conf";
  ConnectionMemory memory;
  rememberConnection(memory, {LinkType::Rfc2217, "bench:4001", {}});
  rememberConnection(memory, {LinkType::Tcp, "rack:5000", {}});
  rememberConnection(memory, {LinkType::Port, "/dev/ttyUSB3", "A10K1ABC"});
  ASSERT_EQ(saveConnectionMemory(memory, file), std::nullopt);

  const ConnectionMemory read = loadConnectionMemory(file);
  ASSERT_TRUE(read.last.has_value());
  EXPECT_EQ(*read.last, (LinkSpec{LinkType::Port, "/dev/ttyUSB3", "A10K1ABC"}));
  // Newest first: the Tcp server was remembered after the Rfc2217 one and so leads. The port with
  // a serial number appears only in last.
  EXPECT_EQ(read.servers, (std::vector<LinkSpec>{{LinkType::Tcp, "rack:5000", {}},
                                                 {LinkType::Rfc2217, "bench:4001", {}}}));
}

// The file names each kind by its option, as every version wrote it: a file
// of an earlier version loads, and is written back line for line.
TEST(ConnectionMemoryTest, TheFileKeepsItsLines) {
  test::TempDir dir;
  // The last connection takes three lines (option, value, serial), while each server takes one,
  // with option and address parted by a space.
  const std::string text =
      "# Morvaline Link: the connection the window uses at start\n"
      "option=--port\nvalue=/dev/ttyUSB3\nserial=A10K1ABC\n"
      "server=--tcp rack:5000\nserver=--rfc2217 bench:4001\n";
  test::writeFile(dir.path() / "old.conf", text);
  const ConnectionMemory read = loadConnectionMemory(dir.path() / "old.conf");
  EXPECT_EQ(read.last, std::optional(LinkSpec{LinkType::Port, "/dev/ttyUSB3", "A10K1ABC"}));
  EXPECT_EQ(read.servers, (std::vector<LinkSpec>{{LinkType::Tcp, "rack:5000", {}},
                                                 {LinkType::Rfc2217, "bench:4001", {}}}));
  ASSERT_EQ(saveConnectionMemory(read, dir.path() / "new.conf"), std::nullopt);
  // Comparing the whole text also fixes the heading, the order of the keys and that an empty node
  // list writes no line.
  EXPECT_EQ(test::readFile(dir.path() / "new.conf"), text);
}

TEST(ConnectionMemoryTest, RecentServersAreNewestFirstWithoutRepeatsAndFew) {
  ConnectionMemory memory;
  for (int i = 0; i < 7; ++i)
    rememberConnection(memory, {LinkType::Rfc2217, "h" + std::to_string(i) + ":1", {}});
  // Remembering h3:1 again must move it to the front instead of adding a second entry, so the list
  // now starts h3, h6.
  rememberConnection(memory, {LinkType::Rfc2217, "h3:1", {}});
  // Has to stop the test on failure, because the next checks index into the list.
  ASSERT_EQ(memory.servers.size(), kRecentServers);
  EXPECT_EQ(memory.servers[0].value, "h3:1");
  EXPECT_EQ(memory.servers[1].value, "h6:1");
  EXPECT_EQ(std::count(memory.servers.begin(), memory.servers.end(),
                       LinkSpec{LinkType::Rfc2217, "h3:1", {}}),
            1);
  // The simulator is remembered as the last connection, not as a server.
  rememberConnection(memory, {LinkType::Sim, "", {}});
  EXPECT_EQ(memory.last->type, LinkType::Sim);
  EXPECT_EQ(memory.servers[0].value, "h3:1");
}

// A device node typed in is remembered with the servers; an adapter with a
// serial number is not, since the port listing finds it wherever it is.
TEST(ConnectionMemoryTest, TypedDeviceNodesAreRememberedNewestFirst) {
  ConnectionMemory memory;
  for (int i = 0; i < 7; ++i)
    rememberConnection(memory, {LinkType::Port, "/dev/pts/" + std::to_string(i)});
  rememberConnection(memory, {LinkType::Port, "/dev/pts/3"});
  // The serial number is what keeps this port out of nodes; it only becomes the last connection,
  // until the next call replaces it.
  rememberConnection(memory, {LinkType::Port, "/dev/ttyUSB3", "A10K1ABC"});
  rememberConnection(memory, {LinkType::Rfc2217, "bench:4001"});
  // The list holds five. After 0 to 6 it is 6, 5, 4, 3, 2, with 0 and 1 dropped; using 3 again
  // moves it to the front and pushes nothing out.
  const std::vector<LinkSpec> nodes = {{LinkType::Port, "/dev/pts/3"},
                                       {LinkType::Port, "/dev/pts/6"},
                                       {LinkType::Port, "/dev/pts/5"},
                                       {LinkType::Port, "/dev/pts/4"},
                                       {LinkType::Port, "/dev/pts/2"}};
  EXPECT_EQ(memory.nodes, nodes);
  EXPECT_EQ(memory.servers, (std::vector<LinkSpec>{{LinkType::Rfc2217, "bench:4001"}}));

  test::TempDir dir;
  ASSERT_EQ(saveConnectionMemory(memory, dir.path() / "connection.conf"), std::nullopt);
  const ConnectionMemory read = loadConnectionMemory(dir.path() / "connection.conf");
  EXPECT_EQ(read.nodes, nodes);
  EXPECT_EQ(read.servers, memory.servers);
  EXPECT_EQ(read.last, memory.last);
}

TEST(ConnectionMemoryTest, AMissingBrokenOrForeignFileRemembersNothing) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::string text;  // none written when empty
  };
  // An unknown option drops the last connection even though a value line follows it. In the third
  // text the server key is known, but its value names no kind of link, so that line is dropped
  // too.
  const std::vector<Case> cases = {
      {"missing", ""},
      {"an option this build does not have", "option=--bluetooth\nvalue=x\n"},
      {"no lines it knows", "garbage\n\x01\x02\nserver=nonsense\n"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path() / "connection.conf";
    // All cases share one path, so what the case before wrote must be gone first.
    fs::remove(file);
    if (!c.text.empty()) test::writeFile(file, c.text);
    const ConnectionMemory memory = loadConnectionMemory(file);
    EXPECT_FALSE(memory.last.has_value()) << c.what;
    EXPECT_TRUE(memory.servers.empty()) << c.what;
    EXPECT_TRUE(memory.nodes.empty()) << c.what;
  }
  // A folder in the file's place is not read, and a write says why it failed.
  fs::create_directories(dir.path() / "taken");
  EXPECT_FALSE(loadConnectionMemory(dir.path() / "taken").last.has_value());
  EXPECT_NE(saveConnectionMemory({}, dir.path() / "taken"), std::nullopt);
}

TEST(ConnectionChoiceTest, TheFirstAdapterIsRememberedAsTheAdapterItFound) {
  LinkRequest none;
  // The request names no link, so the node and serial number come from the place that was opened.
  EXPECT_EQ(linkToRemember(none, {"/dev/ttyUSB2", "FT99", false}),
            (LinkSpec{LinkType::Port, "/dev/ttyUSB2", "FT99"}));
  LinkRequest server = requestFor({LinkType::Rfc2217, "bench:4001", {}});
  // A request that names its link is kept as it stands; the display text "serial server
  // bench:4001" must not end up as the value, since it is no address to connect to.
  EXPECT_EQ(linkToRemember(server, {"serial server bench:4001", {}, true}),
            (LinkSpec{LinkType::Rfc2217, "bench:4001", {}}));
  // A server's address follows its option after a space, while the simulator and FTDI kinds use an
  // equals sign, which goes away when the value is empty.
  EXPECT_EQ(linkText({LinkType::Rfc2217, "bench:4001", {}}), "--rfc2217 bench:4001");
  EXPECT_EQ(linkText({LinkType::Sim, "", {}}), "--sim");
  EXPECT_EQ(linkText({LinkType::Sim, "demo.json", {}}), "--sim=demo.json");
  EXPECT_EQ(linkText({LinkType::Ftdi, "1", {}}), "--ftdi=1");
}

TEST(ConnectionChoiceTest, OnlyASimulatedBusOfTheCommandLineIsNeverRemembered) {
  struct Case {
    LinkRequest start;
    bool remembered;
  };
  // Only the Sim requests give false, be it bare with pace set or with a value and no pace.
  // rememberConnection itself does accept a Sim link, so this check has to be made before calling
  // it.
  const Case cases[] = {
      {{}, true},
      {{.link = {LinkType::Port, "/dev/ttyUSB1"}, .chosen = 1}, true},
      {{.link = {LinkType::Rfc2217, "bench:4001"}, .chosen = 1}, true},
      {{.link = {LinkType::Tcp, "rack:5000"}, .chosen = 1}, true},
      {{.link = {LinkType::Ftdi, "1"}, .chosen = 1}, true},
      {{.link = {LinkType::D2xx}, .chosen = 1}, true},
      {{.link = {LinkType::Sim}, .chosen = 1, .pace = true}, false},
      {{.link = {LinkType::Sim, "hall.json"}, .chosen = 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remembersStartLink(c.start), c.remembered) << linkText(c.start.link);
  }
}

TEST(ConnectionChoiceTest, ARememberedAdapterIsFoundUnderItsNewNumber) {
  // One pseudo-terminal stands behind both node names, so the link can really be opened and both
  // names lead to the same adapter.
  test::PtyPeer adapter;
  adapter.start();
  test::FakePortTree tree;
  tree.addUsbTty("ttyUSB3", {"0403", "6001", "A10K1ABC", "FTDI", "FT232R USB UART"},
                 adapter.slavePath());
  // Both roots must point into the fake tree before makeLink looks for ports, or the search would
  // not see the tree's adapters.
  test::ScopedEnv sys(kSysfsRootVariable, tree.roots().sysfs);
  test::ScopedEnv dev(kDevRootVariable, tree.roots().dev);
  // Holds the old node as well as the serial number. The node is gone by the time makeLink runs,
  // so only the serial number can lead to the adapter.
  const LinkSpec remembered{LinkType::Port, tree.node("ttyUSB3"), "A10K1ABC"};

  // Plugged in again, the kernel gave it another number.
  tree.removeTty("ttyUSB3");
  tree.addUsbTty("ttyUSB7", {"0403", "6001", "A10K1ABC", "FTDI", "FT232R USB UART"},
                 adapter.slavePath());
  SteadyClock clock;
  std::string error;
  std::unique_ptr<Link> link = makeLink(requestFor(remembered), clock, error);
  // The link is dereferenced next, so a null one must end the test here, with the reason makeLink
  // left in error.
  ASSERT_NE(link, nullptr) << error;
  ASSERT_EQ(link->open(0), ft::kOk) << link->openProblem();
  // The place reports the node that was found, ttyUSB7, and not the remembered ttyUSB3.
  EXPECT_EQ(link->place().where, tree.node("ttyUSB7"));
  EXPECT_EQ(link->place().serial, "A10K1ABC");
  link->close();
}

}  // namespace
}  // namespace mlink
