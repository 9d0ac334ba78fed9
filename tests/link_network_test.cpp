// The network link's own behaviour: server addresses, the telnet codec, and
// the RFC 2217 client against a scripted server on a loopback port that does
// what ser2net does not do on demand (refuse the option, answer with another
// value, never answer, hold our data back, speak without binary mode). The
// contract suite runs the same link against real ser2net.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/extra_links.h"
#include "link/host_port.h"
#include "link/link_notice.h"
#include "link/network_link.h"
#include "link/telnet_codec.h"

namespace mlink {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
namespace tn = telnet;

constexpr std::uint8_t kComPort = tn::kOptionComPort;
constexpr std::uint8_t kSetBaud = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kPurge = 12;

Bytes textBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(HostPortTest, AcceptsHostPortAndBracketedIpv6Only) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::uint16_t>> parsed;
  };
  const Case cases[] = {
      {"serial-server.local:4001", {{"serial-server.local", 4001}}},
      {"127.0.0.1:65535", {{"127.0.0.1", 65535}}},
      {"[::1]:2217", {{"::1", 2217}}},
      {"::1:2217", std::nullopt},
      {"host", std::nullopt},
      {"host:", std::nullopt},
      {":4001", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:40a1", std::nullopt},
      {"host:-1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<HostPort> hp = parseHostPort(c.text);
    ASSERT_EQ(hp.has_value(), c.parsed.has_value()) << c.text;
    if (hp) {
      EXPECT_EQ(hp->host, c.parsed->first) << c.text;
      EXPECT_EQ(hp->port, c.parsed->second) << c.text;
    }
  }
  EXPECT_EQ(parseHostPort("[::1]:2217")->text(), "[::1]:2217");
}

TEST(HostPortTest, BadAddressIsAnErrorBeforeAnythingIsOpened) {
  std::string error;
  EXPECT_EQ(makeNetworkLink("localhost", true, error), nullptr);
  EXPECT_NE(error.find("--rfc2217"), std::string::npos) << error;
  EXPECT_NE(error.find("HOST:PORT"), std::string::npos) << error;
}

struct Decoded {
  Bytes data;
  std::vector<tn::Command> commands;
};

Decoded decode(const std::vector<Bytes>& chunks, bool peerBinary = true) {
  tn::Decoder decoder;
  decoder.setPeerBinary(peerBinary);
  Decoded out;
  for (const Bytes& chunk : chunks) {
    decoder.feed(
        chunk, [&](std::uint8_t b) { out.data.push_back(b); },
        [&](const tn::Command& c) { out.commands.push_back(c); });
  }
  return out;
}

TEST(TelnetCodecTest, SplitsDataFromCommandsAcrossAnyChunking) {
  // data, IAC IAC, WILL BINARY, SB COM-PORT 101 00 00 FF(doubled) 80 SE, data
  const Bytes stream = {'a',      tn::kIac, tn::kIac, tn::kIac, tn::kWill, tn::kOptionBinary,
                        tn::kIac, tn::kSb,  kComPort, 101,      0,         0,
                        0xFF,     0xFF,     0x80,     tn::kIac, tn::kSe,   'z'};
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    const Decoded d = decode({Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)),
                              Bytes(stream.begin() + static_cast<long>(cut), stream.end())});
    EXPECT_EQ(d.data, (Bytes{'a', 0xFF, 'z'})) << cut;
    ASSERT_EQ(d.commands.size(), 2u) << cut;
    EXPECT_EQ(d.commands[0].verb, tn::kWill);
    EXPECT_EQ(d.commands[0].option, tn::kOptionBinary);
    EXPECT_EQ(d.commands[1].verb, 0);
    EXPECT_EQ(d.commands[1].option, kComPort);
    EXPECT_EQ(Bytes(d.commands[1].bytes().begin(), d.commands[1].bytes().end()),
              (Bytes{101, 0, 0, 0xFF, 0x80}));
  }
}

TEST(TelnetCodecTest, CrNulIsCrOnlyWhilePeerIsNotBinary) {
  const Bytes stream = {'a', 0x0D, 0x00, 'b', 0x0D, 0x0A};
  EXPECT_EQ(decode({stream}, false).data, (Bytes{'a', 0x0D, 'b', 0x0D, 0x0A}));
  EXPECT_EQ(decode({stream}, true).data, stream);

  Bytes out;
  tn::encodeData(Bytes{0x0D, 0xFF, 'x'}, false, out);
  EXPECT_EQ(out, (Bytes{0x0D, 0x00, 0xFF, 0xFF, 'x'}));
  out.clear();
  tn::encodeData(Bytes{0x0D, 0xFF, 'x'}, true, out);
  EXPECT_EQ(out, (Bytes{0x0D, 0xFF, 0xFF, 'x'}));
}

TEST(TelnetCodecTest, OverlongOrBrokenSubnegotiationStaysInItsBuffer) {
  Bytes stream = {tn::kIac, tn::kSb, kComPort};
  stream.insert(stream.end(), 1000, 0x42);
  stream.insert(stream.end(), {tn::kIac, tn::kSe, 'k'});
  // A sub-negotiation broken off by another command.
  stream.insert(stream.end(), {tn::kIac, tn::kSb, kComPort, 1, tn::kIac, tn::kDo, 3, 'm'});
  const Decoded d = decode({stream});
  EXPECT_EQ(d.data, (Bytes{'k', 'm'}));
  ASSERT_EQ(d.commands.size(), 2u);
  EXPECT_EQ(d.commands[0].length, tn::kMaxSubnegotiation);
  EXPECT_EQ(d.commands[1].verb, tn::kDo);
  EXPECT_EQ(d.commands[1].option, 3);

  // Whatever comes, nothing is read or written outside the decoder's buffer
  // (the sanitizer build watches).
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Bytes noise(static_cast<std::size_t>(random() % 300));
    for (std::uint8_t& b : noise)
      b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random());
    decode({noise}, round % 2 == 0);
  }
}

// A telnet server on a loopback port for one client, scripted by the test.
class ScriptedServer {
 public:
  struct Behaviour {
    bool comPort = true;  // accepts the com port control option
    bool binary = true;   // agrees to binary mode
    bool confirm = true;  // answers every com port command
    // Replaces the answer to a com port command when set.
    std::function<void(ScriptedServer&, const tn::Command&)> onComPort;
  };

  explicit ScriptedServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listen_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  void send(const Bytes& bytes) { ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void answer(std::uint8_t command, const Bytes& value) {
    Bytes payload{static_cast<std::uint8_t>(command + 100)};
    payload.insert(payload.end(), value.begin(), value.end());
    Bytes out;
    tn::appendSubnegotiation(kComPort, payload, out);
    send(out);
  }
  void hangUp() {
    std::lock_guard lock(mutex_);
    ::shutdown(client_, SHUT_RDWR);
  }

  // What the client sent, as bytes on the wire and as decoded commands.
  Bytes wire() {
    std::lock_guard lock(mutex_);
    return wire_;
  }
  std::vector<tn::Command> comPortCommands() {
    std::lock_guard lock(mutex_);
    return comPort_;
  }
  Bytes data() {
    std::lock_guard lock(mutex_);
    return data_;
  }
  // The wire once it holds at least n bytes (or after a second).
  Bytes waitForWire(std::size_t n) {
    for (int wait = 0; wait < 200; ++wait) {
      if (Bytes w = wire(); w.size() >= n) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return wire();
  }

 private:
  void run() {
    while (!stop_ && client_ < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    tn::Decoder decoder;
    decoder.setPeerBinary(behaviour_.binary);
    std::array<std::uint8_t, 1024> buf{};
    while (!stop_) {
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::recv(client_, buf.data(), buf.size(), 0);
      if (n <= 0) {
        ::shutdown(client_, SHUT_WR);  // the client hung up: so do we
        return;
      }
      const std::span<const std::uint8_t> chunk(buf.data(), static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mutex_);
        wire_.insert(wire_.end(), chunk.begin(), chunk.end());
      }
      decoder.feed(
          chunk,
          [this](std::uint8_t b) {
            std::lock_guard lock(mutex_);
            data_.push_back(b);
          },
          [this](const tn::Command& c) { onCommand(c); });
    }
  }

  void onCommand(const tn::Command& c) {
    Bytes out;
    if (c.verb == tn::kWill) {
      const bool yes = c.option == kComPort ? behaviour_.comPort
                                            : c.option != tn::kOptionBinary || behaviour_.binary;
      tn::appendNegotiation(yes ? tn::kDo : tn::kDont, c.option, out);
    } else if (c.verb == tn::kDo) {
      const bool yes = c.option != tn::kOptionBinary || behaviour_.binary;
      tn::appendNegotiation(yes ? tn::kWill : tn::kWont, c.option, out);
    } else if (c.verb == 0 && c.option == kComPort && c.length > 0) {
      {
        std::lock_guard lock(mutex_);
        comPort_.push_back(c);
      }
      if (behaviour_.onComPort) {
        behaviour_.onComPort(*this, c);
      } else if (behaviour_.confirm) {
        answer(c.data[0], Bytes(c.bytes().begin() + 1, c.bytes().end()));
      }
    }
    if (!out.empty()) send(out);
  }

  Behaviour behaviour_;
  int listen_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  Bytes wire_;
  Bytes data_;
  std::vector<tn::Command> comPort_;
};

struct Client {
  explicit Client(const std::string& address, bool rfc2217 = true) {
    std::string error;
    link = makeNetworkLink(address, rfc2217, error);
    EXPECT_TRUE(link) << error;
    setLinkNoticeSink(*link, [this](const std::string& line) { notices.push_back(line); });
  }
  Bytes read(std::size_t wanted) {
    Bytes buf(wanted);
    std::size_t got = 0;
    EXPECT_EQ(link->read(buf.data(), wanted, got), ft::kOk);
    buf.resize(got);
    return buf;
  }
  std::unique_ptr<Link> link;
  std::vector<std::string> notices;
};

// How many of this com port command the server got, once `expected` came
// or a second passed.
std::size_t countCommands(ScriptedServer& server, std::uint8_t command, std::size_t expected) {
  std::size_t n = 0;
  for (int wait = 0; wait < 200 && n < expected; ++wait) {
    if (wait > 0) std::this_thread::sleep_for(milliseconds(5));
    n = 0;
    for (const tn::Command& c : server.comPortCommands()) n += c.data[0] == command ? 1 : 0;
  }
  return n;
}

TEST(NetworkLinkTest, RefusedConnectionNamesTheServer) {
  std::uint16_t port = 0;
  {
    ScriptedServer closed({});  // a port that was free a moment ago
    port = static_cast<std::uint16_t>(std::stoi(closed.address().substr(10)));
  }
  Client c("127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(c.link->open(0), ft::kDeviceNotFound);
  EXPECT_NE(c.link->openProblem().find("127.0.0.1:" + std::to_string(port)), std::string::npos)
      << c.link->openProblem();
  EXPECT_NE(c.link->openProblem().find("refused"), std::string::npos) << c.link->openProblem();
}

TEST(NetworkLinkTest, SettingsGoToTheServerAsTheRfcNumbersThem) {
  ScriptedServer server({});
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk) << c.link->openProblem();
  EXPECT_EQ(c.link->setBaudRate(9600), ft::kOk);
  EXPECT_EQ(c.link->setDataCharacteristics(8, kStopBits1, kParityEven), ft::kOk);
  EXPECT_EQ(c.link->setFlowControl(kFlowNone, 0, 0), ft::kOk);
  EXPECT_EQ(c.link->purge(kPurgeRx), ft::kOk);
  EXPECT_EQ(c.link->purge(kPurgeTx), ft::kOk);
  countCommands(server, kPurge, 2);  // purges are not waited for
  std::vector<Bytes> sent;
  for (const tn::Command& cmd : server.comPortCommands()) {
    sent.emplace_back(cmd.bytes().begin(), cmd.bytes().end());
  }
  const std::vector<Bytes> expected = {
      {kSetBaud, 0, 0, 0, 0},        // the open asks for the rate: is the device served?
      {kSetBaud, 0, 0, 0x25, 0x80},  // 9600
      {kSetDataSize, 8},
      {3, 3},  // even parity is 3
      {4, 1},  // one stop bit
      {5, 1},  // no flow control
      {kPurge, 1},
      {kPurge, 2}};
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(c.notices.empty()) << ::testing::PrintToString(c.notices);
}

TEST(NetworkLinkTest, ServerThatRefusesTheOptionIsToldOnceAndSettingsFail) {
  ScriptedServer::Behaviour refusing;
  refusing.comPort = false;
  ScriptedServer server(refusing);
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  EXPECT_EQ(c.link->setBaudRate(9600), ft::kInvalidBaudRate);
  EXPECT_EQ(c.link->setDataCharacteristics(8, kStopBits1, kParityEven), ft::kInvalidParameter);
  EXPECT_EQ(c.link->setFlowControl(kFlowNone, 0, 0), ft::kInvalidParameter);
  EXPECT_EQ(c.link->purge(kPurgeRx | kPurgeTx), ft::kOk);  // our own queue still empties
  ASSERT_EQ(c.notices.size(), 1u) << ::testing::PrintToString(c.notices);
  EXPECT_NE(c.notices[0].find(server.address()), std::string::npos) << c.notices[0];
  EXPECT_NE(c.notices[0].find("refused serial port control"), std::string::npos) << c.notices[0];
  EXPECT_TRUE(server.comPortCommands().empty());
}

TEST(NetworkLinkTest, SettingTheServerKeptDifferentlyFailsAloneAndIsNamed) {
  ScriptedServer server({.onComPort = [](ScriptedServer& s, const tn::Command& c) {
    // This server has no even parity: it answers with "none".
    const Bytes value = c.data[0] == 3 ? Bytes{1} : Bytes(c.bytes().begin() + 1, c.bytes().end());
    s.answer(c.data[0], value);
  }});
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  EXPECT_EQ(c.link->setDataCharacteristics(8, kStopBits1, kParityEven), ft::kInvalidParameter);
  // The data size before it and the stop bits after it were still sent.
  EXPECT_EQ(countCommands(server, kSetDataSize, 1), 1u);
  EXPECT_EQ(countCommands(server, 4, 1), 1u);
  EXPECT_EQ(c.link->setDataCharacteristics(8, kStopBits1, kParityEven), ft::kInvalidParameter);
  EXPECT_EQ(c.notices, std::vector<std::string>{"serial server " + server.address() +
                                                " did not take even parity"});
}

TEST(NetworkLinkTest, UnansweredSettingWaitsOnceThenSettingsGoUnconfirmed) {
  ScriptedServer server({.onComPort = [](ScriptedServer& s, const tn::Command& c) {
    // Answers the open's query, then nothing.
    if (c.data[0] == kSetBaud && c.length == 5 && c.data[4] == 0 && c.data[3] == 0) {
      s.answer(kSetBaud, {0, 0, 0x25, 0x80});
    }
  }});
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  EXPECT_EQ(c.link->setBaudRate(19200), ft::kOk);
  ASSERT_EQ(c.notices.size(), 1u);
  EXPECT_NE(c.notices[0].find("does not confirm"), std::string::npos) << c.notices[0];
  EXPECT_EQ(c.link->setBaudRate(9600), ft::kOk);
  EXPECT_EQ(c.notices.size(), 1u);
  EXPECT_EQ(countCommands(server, kSetBaud, 3), 3u);
}

TEST(NetworkLinkTest, ReceivePurgeDropsWhatTheServerSentBeforeItsConfirmation) {
  ScriptedServer server({.onComPort = [](ScriptedServer& s, const tn::Command& c) {
    if (c.data[0] == kPurge) {
      s.send(textBytes("stale"));                     // on the way when the purge came
      std::this_thread::sleep_for(milliseconds(20));  // and read before the confirmation
    }
    s.answer(c.data[0], Bytes(c.bytes().begin() + 1, c.bytes().end()));
    if (c.data[0] == kPurge) s.send(textBytes("fresh"));
  }});
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  ASSERT_EQ(c.link->setTimeouts(1000, 100), ft::kOk);
  ASSERT_EQ(c.link->purge(kPurgeRx), ft::kOk);
  EXPECT_EQ(c.read(5), textBytes("fresh"));
}

TEST(NetworkLinkTest, ServerCanHoldOurDataBackForTheWriteTimeOut) {
  ScriptedServer server({});
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  ASSERT_EQ(c.link->setTimeouts(50, 80), ft::kOk);
  server.answer(8, {});  // flow control suspend
  std::this_thread::sleep_for(milliseconds(50));
  const Bytes frame = textBytes("<Z0.R0,s1-??>");
  std::size_t written = 99;
  EXPECT_EQ(c.link->write(frame.data(), frame.size(), written), ft::kOk);
  EXPECT_EQ(written, 0u);
  server.answer(9, {});  // resume
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(c.link->write(frame.data(), frame.size(), written), ft::kOk);
  EXPECT_EQ(written, frame.size());
  for (int wait = 0; wait < 200 && server.data().size() < frame.size(); ++wait) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(server.data(), frame);
}

TEST(NetworkLinkTest, WithoutBinaryModeCrTravelsAsCrNul) {
  ScriptedServer::Behaviour plainTelnet;
  plainTelnet.binary = false;
  ScriptedServer server(plainTelnet);
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  ASSERT_EQ(c.link->setTimeouts(1000, 100), ft::kOk);
  const std::size_t sentBefore = server.wire().size();  // the negotiation
  const Bytes text = {'a', 0x0D, 0xFF, 'b'};
  std::size_t written = 0;
  ASSERT_EQ(c.link->write(text.data(), text.size(), written), ft::kOk);
  EXPECT_EQ(written, text.size());
  server.send({'x', 0x0D, 0x00, 'y'});
  EXPECT_EQ(c.read(3), (Bytes{'x', 0x0D, 'y'}));
  const Bytes onWire = {'a', 0x0D, 0x00, 0xFF, 0xFF, 'b'};
  const Bytes wire = server.waitForWire(sentBefore + onWire.size());
  ASSERT_EQ(wire.size(), sentBefore + onWire.size());
  EXPECT_EQ(Bytes(wire.begin() + static_cast<long>(sentBefore), wire.end()), onWire);
}

TEST(NetworkLinkTest, LostConnectionIsALinkErrorAndOneLogLine) {
  ScriptedServer server({});
  Client c(server.address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  ASSERT_EQ(c.link->setTimeouts(5000, 5000), ft::kOk);
  server.hangUp();
  Bytes buf(13);
  std::size_t n = 0;
  EXPECT_EQ(c.link->read(buf.data(), buf.size(), n), ft::kIoError);
  EXPECT_EQ(c.link->write(buf.data(), buf.size(), n), ft::kIoError);
  EXPECT_EQ(c.link->setBaudRate(9600), ft::kIoError);
  EXPECT_EQ(c.notices, std::vector<std::string>{"connection to serial server " + server.address() +
                                                " lost: closed by the server"});
  EXPECT_EQ(c.link->close(), ft::kOk);
}

TEST(NetworkLinkTest, ALostConnectionStaysLostWhileTheServerIsAway) {
  std::optional<ScriptedServer> server(std::in_place, ScriptedServer::Behaviour{});
  Client c(server->address());
  ASSERT_EQ(c.link->open(0), ft::kOk);
  ASSERT_EQ(c.link->setTimeouts(5000, 5000), ft::kOk);
  server->hangUp();
  Bytes buf(13);
  std::size_t n = 0;
  EXPECT_EQ(c.link->read(buf.data(), buf.size(), n), ft::kIoError);
  server.reset();
  // Asking for it again finds nobody: the link is still the lost one, not a
  // link that was merely closed, and says nothing more.
  EXPECT_NE(c.link->open(0), ft::kOk);
  EXPECT_TRUE(c.link->gone());
  EXPECT_NE(c.link->read(buf.data(), buf.size(), n), ft::kOk);
  EXPECT_EQ(c.notices.size(), 1u);
}

}  // namespace
}  // namespace mlink
