// The real serial code against the simulated bus behind a pseudo-terminal:
// the server in this process on its thread, and the mlink-sim program with
// mlink. A pseudo-terminal carries no parity and no baud timing, so nothing
// here depends on them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/catalogue.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "link/link_notice.h"
#include "link/serial_port_link.h"
#include "sim/default_scenario.h"
#include "sim/pty_server.h"
#include "sim/scenario.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using sim::PtyServer;
using sim::Scenario;
using sim::SimBus;

Scenario scenarioFile(const std::string& name) {
  std::string error;
  auto s = sim::loadScenarioFile(mlink::test::sourceDir() + "/data/sim/" + name, error);
  EXPECT_TRUE(s) << error;
  return s.value_or(Scenario{});
}

Scenario withoutReports(Scenario s) {
  s.reports.clear();
  return s;
}

// The program's side: the serial device node link on the server's terminal.
struct PtyClient {
  explicit PtyClient(const PtyServer& server) : link(server.slavePath()) {}
  SerialPortLink link;
  SteadyClock clock;
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log, clock};
};

struct ServedBus {
  explicit ServedBus(const Scenario& s) : server(s, false) {
    std::string error;
    EXPECT_TRUE(server.start(error)) << error;
  }
  PtyServer server;
};

TEST(SimPtyTest, DetectionOfEachInterfaceKind) {
  struct Case {
    const char* scenario;
    InterfaceKind kind;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"demo.json",
       InterfaceKind::PacketInterface,
       {"TESSAPORT QX-4 initialized", "   SN: 41 01 - 76 54 32 10"}},
      {"direct.json", InterfaceKind::SerialAdapter, {"Open Pelloway interface initialized"}},
      {"incompatible.json",
       InterfaceKind::NoInterface,
       {"detected interface is not compatible - sorry...", "   SN: 42 05 - 04 03 02 01"}},
  };
  for (const Case& c : cases) {
    ServedBus served(scenarioFile(c.scenario));
    PtyClient client(served.server);
    EXPECT_TRUE(client.adapter.DetectInterface()) << c.scenario;
    EXPECT_EQ(client.adapter.kind(), c.kind) << c.scenario;
    EXPECT_EQ(client.log.lines, c.log) << c.scenario;
  }
}

// For a use the catalogue does not list: a device says "invalid channel" when
// the parameter is used that way on another channel, else "not supported".
char reasonForUnlisted(char type, char parameter, bool isQuery) {
  for (const CatalogueEntry& e : parameterCatalogue()) {
    if (e.type != type || e.parameter != parameter) continue;
    for (char ch : e.channels) {
      if (findCatalogueEntry(type, parameter, ch, isQuery)) return '2';
    }
  }
  return '1';
}

TEST(SimPtyTest, EveryCatalogueEntryIsAnsweredOrRefusedAsTheCatalogueSays) {
  for (const char* file : {"demo.json", "direct.json"}) {
    ServedBus served(withoutReports(scenarioFile(file)));
    PtyClient c(served.server);
    ASSERT_TRUE(c.adapter.DetectInterface());
    const auto check = [&](char type, char param, char ch, int value, TransactResult expected,
                           char reason) {
      const char index = type == 'A' ? '1' : (type == 'S' ? '5' : '0');
      const TransactResult r =
          c.bus.BusTransact(type, index, param, ch, static_cast<std::uint8_t>(value)).result;
      const std::string what = std::string(file) + " " + type + index + " " + param + ch + " " +
                               std::to_string(value) + " -> " + frameText(c.bus.ResponseBuffer());
      EXPECT_EQ(r, expected) << what;
      if (r == TransactResult::Refused) {
        EXPECT_EQ(c.bus.ResponseBuffer()[11], reason) << what;
      }
      return DecodeTwoDigits(static_cast<char>(c.bus.ResponseBuffer()[10]),
                             static_cast<char>(c.bus.ResponseBuffer()[11]));
    };
    for (const CatalogueEntry& e : parameterCatalogue()) {
      for (const char ch : e.channels) {
        const bool queried = e.use != ParamUse::Set;
        const bool set = e.use != ParamUse::Query;
        if (queried) {
          const int v = check(e.type, e.parameter, ch, kQueryValue, TransactResult::Ack, 0);
          EXPECT_GE(v, e.min) << e.type << e.parameter << ch;
          EXPECT_LE(v, e.max) << e.type << e.parameter << ch;
        } else {
          check(e.type, e.parameter, ch, kQueryValue, TransactResult::Refused,
                reasonForUnlisted(e.type, e.parameter, true));
        }
        if (set) {
          check(e.type, e.parameter, ch, e.min, TransactResult::Ack, 0);
          check(e.type, e.parameter, ch, e.max, TransactResult::Ack, 0);
          check(e.type, e.parameter, ch, e.max + 1, TransactResult::Refused, '3');
          if (e.min > 0) check(e.type, e.parameter, ch, e.min - 1, TransactResult::Refused, '3');
        } else {
          check(e.type, e.parameter, ch, e.min, TransactResult::Refused,
                reasonForUnlisted(e.type, e.parameter, false));
        }
      }
    }
  }
}

TEST(SimPtyTest, AReportIsTakenFromTheBus) {
  for (const char* file : {"demo.json", "direct.json"}) {
    ServedBus served(withoutReports(scenarioFile(file)));
    PtyClient c(served.server);
    ASSERT_TRUE(c.adapter.DetectInterface());
    c.link.setTimeouts(2000, 100);
    ASSERT_TRUE(
        served.server.withBus([](SimBus& bus) { return bus.injectFrame("<Z0.R0,LA-07>"); }));
    std::array<std::uint8_t, 26> frames{};
    frames.fill('$');
    if (c.adapter.kind() == InterfaceKind::PacketInterface) {
      ASSERT_EQ(c.adapter.ReceivePacket(kCmdBusFrameIn, frames.data(), 13), PacketResult::Received);
      ASSERT_EQ(c.adapter.ReceivePacket(kCmdBusFrameIn, frames.data() + 13, 13),
                PacketResult::Received);
    } else {
      std::size_t got = 0;
      ASSERT_EQ(c.link.read(frames.data(), frames.size(), got), ft::kOk);
    }
    EXPECT_EQ(std::string(frames.begin(), frames.end()), "<Z0.R0,LA-07><R0.Z0,AL-07>") << file;
    EXPECT_EQ(
        served.server.withBus([](SimBus& bus) { return bus.sourceController('0')->state().level; }),
        7);
  }
}

TEST(SimPtyTest, UnplugTurnsIntoLinkErrorsWithoutAHang) {
  for (const char* file : {"demo.json", "direct.json"}) {
    ServedBus served(withoutReports(scenarioFile(file)));
    std::atomic<bool> gone{false};
    served.server.setUnplugged([&gone] { gone = true; });
    PtyClient c(served.server);
    ASSERT_TRUE(c.adapter.DetectInterface());
    ASSERT_EQ(c.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::Ack);

    served.server.withBus([](SimBus& bus) { bus.unplug(); });
    for (int i = 0; i < 500 && !gone; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(gone) << file;

    // On either kind of interface the loss is a link error, said once.
    setLinkNoticeSink(c.link, [&c](const std::string& line) { c.log.append(line); });
    EXPECT_EQ(c.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError)
        << file;
    EXPECT_EQ(c.bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::LinkError)
        << file;
    EXPECT_EQ(c.log.lines.back().rfind("connection to ", 0), 0u) << c.log.lines.back();
    EXPECT_EQ(std::count_if(c.log.lines.begin(), c.log.lines.end(),
                            [](const std::string& l) { return l.rfind("connection to ", 0) == 0; }),
              1)
        << file;
    std::size_t n = 0;
    const std::uint8_t byte = '<';
    EXPECT_EQ(c.link.write(&byte, 1, n), ft::kIoError) << file;
    c.link.close();
    EXPECT_NE(c.link.open(0), ft::kOk) << file;  // the device node went with it
  }
}

// --- the programs

// A child process with its output on pipes; killed if still running at the end.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::filesystem::path& workdir) {
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(workdir.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line on standard output, if one comes in time.
  std::optional<std::string> firstLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
      if (!readSome(out_, out, 50)) break;
    }
    if (const auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
    return std::nullopt;
  }

  // The exit status once the program ended and its output was read; -1 when
  // it did not end in time (it is killed then).
  int finish(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
      if (outOpen) outOpen = readSome(out_, out, 20);
      if (errOpen) errOpen = readSome(err_, err, 20);
    }
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  void signal(int sig) const { ::kill(pid_, sig); }

  std::string out;
  std::string err;

 private:
  // False once the pipe is closed.
  static bool readSome(int fd, std::string& into, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return true;
    std::array<char, 4096> buf{};
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return false;
    into.append(buf.data(), static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = -1;
};

const std::string kMlink = mlink::test::binaryDir() + "/mlink";
const std::string kMlinkSim = mlink::test::binaryDir() + "/mlink-sim";
constexpr int kProgramTimeoutMs = 20'000;

TEST(SimProgramTest, MlinkDetectsAndTransactsThroughMlinkSim) {
  struct Case {
    std::vector<std::string> options;
    std::string detected;
  };
  const Case cases[] = {
      {{}, "TESSAPORT QX-4 initialized"},
      {{"--scenario", mlink::test::sourceDir() + "/data/sim/direct.json", "--pace"},
       "Open Pelloway interface initialized"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string linkPath = (dir / "bus").string();
    std::vector<std::string> args = {kMlinkSim, "--link", linkPath, "-v"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Child sim(args, dir.path());
    const auto slave = sim.firstLine(kProgramTimeoutMs);
    ASSERT_TRUE(slave) << sim.err;
    EXPECT_EQ(std::filesystem::read_symlink(linkPath), *slave);

    Child detect({kMlink, "--port", linkPath, "detect"}, dir.path());
    EXPECT_EQ(detect.finish(kProgramTimeoutMs), 0) << detect.err;
    EXPECT_EQ(detect.out.substr(0, detect.out.find('\n')), c.detected);

    Child transact({kMlink, "--port", linkPath, "transact", "Z", "0", "s", "1", "??"}, dir.path());
    EXPECT_EQ(transact.finish(kProgramTimeoutMs), 0) << transact.err;
    EXPECT_NE(transact.out.find("Request: <Z0.R0,s1-??>\nResponse: <R0.Z0,As-00>\nAck\n"),
              std::string::npos)
        << transact.out;

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.finish(kProgramTimeoutMs), 0);
    EXPECT_NE(sim.err.find("Z0> <R0.Z0,As-00>"), std::string::npos) << sim.err;  // -v
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath)));
  }
}

TEST(SimProgramTest, BadScenarioStartsNothing) {
  test::TempDir dir;
  const std::string bad = (dir / "bad.json").string();
  test::writeFile(bad, R"({"devices": [{"address": "A1", "channels": 3}]})");
  const std::string expected = bad + ": devices[0].channels: must be 2 or 4\n";

  Child sim({kMlinkSim, "--scenario", bad, "--link", (dir / "bus").string()}, dir.path());
  EXPECT_EQ(sim.finish(kProgramTimeoutMs), 2);
  EXPECT_EQ(sim.out, "");
  EXPECT_EQ(sim.err, "mlink-sim: " + expected);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "bus")));

  Child mlink({kMlink, "--sim=" + bad, "detect"}, dir.path());
  EXPECT_EQ(mlink.finish(kProgramTimeoutMs), 2);
  EXPECT_EQ(mlink.out, "");
  EXPECT_EQ(mlink.err, "mlink: " + expected);
}

// Scenarios that once crashed both programs, a FIFO given as one, and a link
// that cannot be made: one line each, naming the file and the place.
TEST(SimProgramTest, HostileScenariosAndLinksAreOneLineEach) {
  test::TempDir dir;
  const std::string huge = (dir / "huge.json").string();
  test::writeFile(huge, "{\"devices\": [{\"address\": \"A1\",\n  \"levels\": [1e400]}]}");
  const std::string deep = (dir / "deep.json").string();
  test::writeFile(deep, "{\"x\": " + std::string(60000, '[') + std::string(60000, ']') + "}");
  const std::string fifo = (dir / "fifo.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> scenarios = {
      {huge, huge + ": the number 1e400 is too large (line 2, column 14)"},
      {deep, deep + ": nested deeper than 64 levels (line 1, column 70)"},
      {fifo, fifo + ": cannot read the scenario file (is a FIFO, not a regular file)"},
  };
  for (const auto& [file, line] : scenarios) {
    Child sim({kMlinkSim, "--scenario", file}, dir.path());
    EXPECT_EQ(sim.finish(kProgramTimeoutMs), 2) << file;
    EXPECT_EQ(sim.err, "mlink-sim: " + line + "\n");
    Child mlink({kMlink, "--sim=" + file, "detect"}, dir.path());
    EXPECT_EQ(mlink.finish(kProgramTimeoutMs), 2) << file;
    EXPECT_EQ(mlink.err, "mlink: " + line + "\n");
  }

  const std::string nowhere = (dir / "no-folder" / "bus").string();
  Child sim({kMlinkSim, "--link", nowhere}, dir.path());
  EXPECT_EQ(sim.finish(kProgramTimeoutMs), 2);
  EXPECT_EQ(sim.err, "mlink-sim: --link " + nowhere + ": No such file or directory\n");

  // A usage error is one line too.
  Child bad({kMlinkSim, "--bogus"}, dir.path());
  EXPECT_EQ(bad.finish(kProgramTimeoutMs), 2);
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_EQ(bad.err.rfind("mlink-sim: ", 0), 0u) << bad.err;
}

TEST(SimProgramTest, MlinkOnTheInProcessBus) {
  test::TempDir dir;
  Child detect({kMlink, "--sim", "detect"}, dir.path());
  EXPECT_EQ(detect.finish(kProgramTimeoutMs), 0) << detect.err;
  EXPECT_EQ(detect.out, "TESSAPORT QX-4 initialized\n   SN: 41 01 - 76 54 32 10\n");

  Child transact({kMlink, "--sim=" + mlink::test::sourceDir() + "/data/sim/direct.json", "transact",
                  "A", "3", "L", "3", "??"},
                 dir.path());
  EXPECT_EQ(transact.finish(kProgramTimeoutMs), 1);
  EXPECT_EQ(transact.out,
            "Open Pelloway interface initialized\nRequest: <A3.R3,L3-??>\n"
            "Response: <R3.A3,NL-02> <-- INVALID CHANNEL\nRefused\n");
}

}  // namespace
}  // namespace mlink
