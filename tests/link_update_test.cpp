// mlink update through real ser2net (RFC 2217) in front of mlink-sim with a
// device waiting in its loader on a direct adapter: the switch to even parity
// and back must reach the serial line behind the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/mlink_app.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kSer2net[] = "/usr/sbin/ser2net";

std::uint16_t freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

bool listeningOnLoopback(std::uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  char want[16];
  std::snprintf(want, sizeof(want), "0100007F:%04X", port);
  for (std::string line; std::getline(tcp, line);) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;
  }
  return false;
}

// Ends a child, politely first; never waits more than two seconds.
void endChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
}

// A child that dies with the test process.
template <typename Exec>
pid_t spawn(Exec exec) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    exec();
    ::_exit(127);
  }
  return pid;
}

// mlink-sim serving a scenario behind a pseudo-terminal.
class MlinkSim {
 public:
  explicit MlinkSim(const std::string& scenario) {
    const std::string program = MLINK_BINARY_DIR "/mlink-sim";
    if (::access(program.c_str(), X_OK) != 0) return;
    std::array<int, 2> out{};
    if (::pipe(out.data()) != 0) return;
    pid_ = spawn([&] {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(program.c_str(), "mlink-sim", "--scenario", scenario.c_str(),
              static_cast<char*>(nullptr));
    });
    ::close(out[1]);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    char c = 0;
    while (Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      path_ += c;
    }
    ::close(out[0]);
  }
  ~MlinkSim() { endChild(pid_); }
  MlinkSim(const MlinkSim&) = delete;
  MlinkSim& operator=(const MlinkSim&) = delete;
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// ser2net in RFC 2217 mode in front of one device, on a loopback port.
class Ser2net {
 public:
  explicit Ser2net(const std::string& device) {
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) start(device);
  }
  ~Ser2net() { endChild(pid_); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;
  bool running() const { return pid_ > 0; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return test::readFile(dir_.path() / "ser2net.log"); }

 private:
  void start(const std::string& device) {
    port_ = freeLoopbackPort();
    const std::string config = (dir_.path() / "ser2net.yaml").string();
    test::writeFile(config, "%YAML 1.1\n---\nconnection: &bus\n  accepter: telnet(rfc2217),tcp,"
                            "127.0.0.1," +
                                std::to_string(port_) + "\n  connector: serialdev," + device +
                                ",9600n81,local\n");
    const std::string logPath = (dir_.path() / "ser2net.log").string();
    const pid_t pid = spawn([&] {
      const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(kSer2net, "ser2net", "-d", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      if (listeningOnLoopback(port_)) {
        pid_ = pid;
        return;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(milliseconds(10));
    }
    endChild(pid);
  }

  test::TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST(LinkUpdateTest, UpdateThroughRfc2217ServerSwitchesTheLineToEvenParityAndBack) {
  if (::access(kSer2net, X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  MlinkSim sim(MLINK_SOURCE_DIR "/data/sim/update-direct.json");
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim is not built or did not start";
  Ser2net server(sim.path());
  ASSERT_TRUE(server.running()) << server.log();

  test::TempDir dir;
  const std::string capture = (dir.path() / "capture.txt").string();
  const std::string address = server.address();
  const std::string image = MLINK_SOURCE_DIR "/data/firmware/demo_pid12.bin";
  const std::string workdir = dir.path().string();
  const char* argv[] = {"mlink",   "--workdir", workdir.c_str(), "--rfc2217", address.c_str(),
                        "--capture", capture.c_str(), "update", image.c_str()};
  std::ostringstream out, err;
  EXPECT_EQ(runMlink(static_cast<int>(std::size(argv)), argv, out, err), 0)
      << out.str() << err.str();
  EXPECT_NE(out.str().find("Open Pelloway interface initialized"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("PID: 12"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Update finished. Have fun!"), std::string::npos) << out.str();

  // Even parity for the upload and none again at its end, each confirmed by
  // the server with the value it put in force (a server that answers with
  // another value, or not at all, is named in the log). The line behind it
  // cannot show parity itself: the kernel's pseudo-terminals drop it.
  const std::string traffic = test::readFile(capture);
  const auto even = traffic.find("--  data 8 0 2: ok");
  ASSERT_NE(even, std::string::npos) << traffic.substr(0, 2000);
  const auto upload = traffic.find("TX  AA 55 AA 50", even);
  ASSERT_NE(upload, std::string::npos);
  EXPECT_NE(traffic.find("--  data 8 0 0: ok", upload), std::string::npos);
  EXPECT_NE(traffic.find("--  flow 0 0 0: ok", upload), std::string::npos);
  EXPECT_EQ(out.str().find("serial server"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace mlink
