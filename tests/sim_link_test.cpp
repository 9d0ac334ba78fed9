// The simulated bus behind the in-process link, driven by the real bus code
// on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/catalogue.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "link/link_notice.h"
#include "sim/default_scenario.h"
#include "sim/scenario.h"
#include "sim/sim_link.h"
#include "sim/truth.h"

namespace mlink {
namespace {

using sim::Scenario;

Scenario scenarioFrom(const std::string& json) {
  std::string error;
  auto s = sim::parseScenario(json, "test.json", error);
  EXPECT_TRUE(s) << error;
  return s.value_or(Scenario{});
}

Scenario demoOn(sim::InterfaceType type) {
  Scenario s = sim::defaultScenario();
  s.interface.type = type;
  s.reports.clear();
  return s;
}

// The real adapter and bus code on a simulated bus.
struct SimBench {
  explicit SimBench(const Scenario& scenario, bool pace = false) : link(scenario, clock, pace) {}

  VirtualClock clock;
  SimLink link;
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log, clock};

  void detect() {
    EXPECT_TRUE(adapter.DetectInterface());
    log.lines.clear();
  }
  // "Z0L1??" or "Z0LA12": type, index, parameter, channel, value.
  TransactResult transact(const std::string& request) {
    const std::string v = request.substr(4);
    const std::uint8_t value = v == "??" ? kQueryValue : static_cast<std::uint8_t>(std::stoi(v));
    return bus.BusTransact(request[0], request[1], request[2], request[3], value).result;
  }
  std::string answer() const { return frameText(bus.ResponseBuffer()); }

  // On a direct adapter: any frame as typed, and the answer as it comes.
  std::string exchange(const std::string& frame) {
    link.purge(kPurgeRx | kPurgeTx);
    std::size_t n = 0;
    link.write(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), n);
    return readText(13);
  }
  std::string readText(std::size_t wanted) {
    std::vector<std::uint8_t> buffer(wanted);
    std::size_t got = 0;
    link.read(buffer.data(), wanted, got);
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
};

TEST(SimLinkTest, DetectionFindsTheScenarioInterface) {
  struct Case {
    const char* interface;
    InterfaceKind kind;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {R"({"kind": "packet", "serial": "10 32 54 76 01"})",
       InterfaceKind::PacketInterface,
       {"TESSAPORT QX-4 initialized", "   SN: 41 01 - 76 54 32 10"}},
      {R"({"kind": "packet", "serial": "01 02 03 04 05", "mark": "a"})",
       InterfaceKind::NoInterface,
       {"detected interface is not compatible - sorry...", "   SN: 61 05 - 04 03 02 01"}},
      {R"({"kind": "direct"})",
       InterfaceKind::SerialAdapter,
       {"Open Pelloway interface initialized"}},
  };
  for (const Case& c : cases) {
    SimBench b(scenarioFrom(std::string(R"({"interface": )") + c.interface + "}"));
    EXPECT_TRUE(b.adapter.DetectInterface()) << c.interface;
    EXPECT_EQ(b.adapter.kind(), c.kind) << c.interface;
    EXPECT_EQ(b.log.lines, c.log) << c.interface;
  }
}

TEST(SimLinkTest, DemoBusAnswersOnBothInterfaceKinds) {
  for (auto type : {sim::InterfaceType::Packet, sim::InterfaceType::Direct}) {
    SimBench b(demoOn(type));
    b.detect();
    EXPECT_EQ(b.transact("Z0s1??"), TransactResult::Ack);
    EXPECT_EQ(b.answer(), "<R0.Z0,As-00>");
    EXPECT_EQ(b.transact("Z0LA15"), TransactResult::Ack);
    EXPECT_EQ(b.answer(), "<R0.Z0,AL-15>");
    EXPECT_EQ(b.transact("Z0L1??"), TransactResult::Ack);
    EXPECT_EQ(b.answer(), "<R0.Z0,AL-15>");
    EXPECT_EQ(b.link.bus().sourceController('0')->state().level, 15);
    EXPECT_EQ(b.transact("Z4s1??"), TransactResult::NoAnswer);  // nobody at Z4
    EXPECT_EQ(b.log.lines.back(), "Request: <Z4.R4,s1-??>");
  }
}

TEST(SimLinkTest, DevicesRefuseWithTheReason) {
  SimBench b(demoOn(sim::InterfaceType::Direct));
  b.detect();
  struct Case {
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {"<Z0.R0,SA-08>", "<R0.Z0,NS-03>"},  // sources are 0..7
      {"<Z0.R0,SA-07>", "<R0.Z0,AS-07>"},
      {"<Z0.R0,S1-03>", "<R0.Z0,NS-02>"},  // source is set with channel A
      {"<Z0.R0,SA-??>", "<R0.Z0,NS-02>"},  // ... and read with channel 1
      {"<Z0.R0,LA-1x>", "<R0.Z0,NL-03>"},  // not a number
      {"<Z0.R0,C1-04>", "<R0.Z0,NC-03>"},  // backlight 5..60
      {"<Z0.R0,C1-61>", "<R0.Z0,NC-03>"},
      {"<Z0.R0,C1-05>", "<R0.Z0,AC-05>"},
      {"<Z0.R0,C4-??>", "<R0.Z0,NC-02>"},
      {"<Z0.R0,T6-01>", "<R0.Z0,NT-02>"},  // five inputs
      {"<Z0.R0,T5-33>", "<R0.Z0,NT-03>"},  // 33 label names, 0..32
      {"<Z0.R0,s1-05>", "<R0.Z0,Ns-01>"},  // the state is only read
      {"<Z0.R0,x1-??>", "<R0.Z0,Nx-01>"},
      {"<R0.R0,C3-??>", "<R0.R0,NC-02>"},  // the remote has no paging
      {"<R0.R0,L1-??>", "<R0.R0,NL-01>"},
      {"<A3.R3,L3-??>", "<R3.A3,NL-02>"},  // A3 has two channels
      {"<A3.R3,t3-??>", "<R3.A3,Nt-02>"},
      {"<A3.R3,v4-??>", "<R3.A3,Nv-02>"},
      {"<A1.R1,L4-33>", "<R1.A1,AL-33>"},  // A1 has four
      {"<A1.R1,t2-40>", "<R1.A1,Nt-01>"},  // temperatures are only read
      {"<S5.R5,s1-??>", "<R5.S5,As-00>"},
      {"<S5.R5,s2-??>", "<R5.S5,Ns-02>"},
      {"<S5.R5,L1-??>", "<R5.S5,NL-01>"},  // a sequencer tells its status only
  };
  for (const Case& c : cases) EXPECT_EQ(b.exchange(c.request), c.answer) << c.request;
  EXPECT_EQ(b.exchange("<Z0.R0,L1-??"), "");  // no end mark: not a frame
  EXPECT_EQ(b.link.bus().amplifier('1')->state().levels[3], 33);
}

TEST(SimLinkTest, ReportsComeOnTheirScheduleAndChangeTheDevice) {
  for (const char* kind : {"direct", "packet"}) {
    SimBench b(scenarioFrom(std::string(R"({"interface": {"kind": ")") + kind + R"("},
      "devices": [{"address": "Z0", "level": 20}],
      "reports": [{"atMs": 1000, "everyMs": 5000, "frames": ["<Z0.R0,LA-12>", "<Z0.R0,LA-07>"]}]})"));
    b.detect();
    b.link.setTimeouts(10'000, 50);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
      if (b.adapter.kind() == InterfaceKind::SerialAdapter) {
        seen.push_back(b.readText(13));
      } else {
        BusBuffer frame{};
        frame.fill('$');
        EXPECT_EQ(b.adapter.ReceivePacket(kCmdBusFrameIn, frame.data(), 25),
                  PacketResult::Received);
        seen.push_back(frameText(frame));
      }
      if (i == 1) {
        EXPECT_EQ(b.link.bus().sourceController('0')->state().level, 12) << kind;
      }
    }
    // The wall remote's frame, then the controller's answer to it.
    EXPECT_EQ(seen, (std::vector<std::string>{"<Z0.R0,LA-12>", "<R0.Z0,AL-12>", "<Z0.R0,LA-07>",
                                              "<R0.Z0,AL-07>"}))
        << kind;
    EXPECT_EQ(b.link.bus().sourceController('0')->state().level, 7) << kind;
    EXPECT_GE(b.clock.nowMs(), 6000) << kind;
  }
}

TEST(SimLinkTest, ReportsAddressedToTheRemoteOrToAllZones) {
  SimBench b(demoOn(sim::InterfaceType::Direct));
  b.detect();
  b.link.setTimeouts(100, 50);
  sim::SimBus& bus = b.link.bus();

  // A status change on the controller, told to its remote, which confirms it.
  ASSERT_TRUE(bus.injectFrame("<R0.Z0,s1-21>"));
  EXPECT_EQ(b.readText(26), "<R0.Z0,s1-21><Z0.R0,As-21>");
  EXPECT_EQ(bus.sourceController('0')->state().status, "21");

  // Paging to every zone: all take it, nobody answers.
  ASSERT_TRUE(bus.injectFrame("<ZA.S5,SA-07>"));
  EXPECT_EQ(b.readText(26), "<ZA.S5,SA-07>");
  EXPECT_EQ(bus.sourceController('0')->state().source, 7);
  EXPECT_EQ(bus.sourceController('2')->state().source, 7);

  EXPECT_FALSE(bus.injectFrame("<Z0.R0,LA-1>"));
}

TEST(SimLinkTest, PacedExchangeTakesItsTimeOnTheLine) {
  // 13 bytes out and 13 back at 10 bits a byte and 9600 baud, plus 3 ms.
  for (auto type : {sim::InterfaceType::Direct, sim::InterfaceType::Packet}) {
    SimBench b(demoOn(type), true);
    b.detect();
    const std::int64_t start = b.clock.nowMs();
    EXPECT_EQ(b.transact("Z0s1??"), TransactResult::Ack);
    EXPECT_EQ(b.clock.nowMs() - start, 31);
  }
}

TEST(SimLinkTest, DevicesHearOnly9600N81) {
  SimBench b(demoOn(sim::InterfaceType::Direct));
  b.detect();
  b.link.setDataCharacteristics(8, kStopBits1, kParityEven);
  EXPECT_EQ(b.transact("Z0s1??"), TransactResult::NoAnswer);
  b.link.setDataCharacteristics(8, kStopBits1, kParityNone);
  b.link.setBaudRate(19200);
  EXPECT_EQ(b.transact("Z0s1??"), TransactResult::NoAnswer);
  b.link.setBaudRate(9600);
  EXPECT_EQ(b.transact("Z0s1??"), TransactResult::Ack);
}

TEST(SimLinkTest, AnswerFaultsOnTheLine) {
  struct Case {
    const char* fault;
    std::vector<TransactResult> results;
  };
  using R = TransactResult;
  const Case cases[] = {
      {R"({"fault": "drop", "device": "Z0"})", {R::NoAnswer, R::NoAnswer, R::Ack}},
      {R"({"fault": "garble", "parameter": "s"})", {R::BadAnswer, R::BadAnswer, R::BadAnswer}},
      {R"({"fault": "cut", "keep": 5})", {R::BadAnswer, R::BadAnswer, R::BadAnswer}},
      {R"({"fault": "drop", "device": "Z0", "first": 2, "count": 1})",
       {R::Ack, R::NoAnswer, R::Ack}},
  };
  for (const char* kind : {"direct", "packet"}) {
    for (const Case& c : cases) {
      SimBench b(scenarioFrom(std::string(R"({"interface": {"kind": ")") + kind + R"("},
        "devices": [{"address": "Z0"}, {"address": "S5"}],
        "lineFaults": {"answers": [)" +
                              c.fault + "]}}"));
      b.detect();
      std::vector<TransactResult> results;
      results.push_back(b.transact("Z0s1??"));
      results.push_back(b.transact("Z0s1??"));
      results.push_back(b.transact("S5s1??"));
      EXPECT_EQ(results, c.results) << kind << " " << c.fault;
    }
  }
}

TEST(SimLinkTest, NoiseReachesTheHost) {
  SimBench direct(scenarioFrom(R"({"interface": {"kind": "direct"},
    "lineFaults": {"noise": [{"atMs": 500, "bytes": "00 FF 3C"}]}})"));
  direct.detect();
  direct.link.setTimeouts(1000, 50);
  EXPECT_EQ(direct.readText(3), std::string("\x00\xFF<", 3));

  // Before a packet, noise is skipped by the hunt for the start mark.
  SimBench packet(scenarioFrom(R"({"devices": [{"address": "Z0"}],
    "lineFaults": {"noise": [{"atMs": 0, "everyMs": 10, "bytes": "41 7E"}]}})"));
  packet.detect();
  EXPECT_EQ(packet.transact("Z0s1??"), TransactResult::Ack);
}

TEST(SimLinkTest, UnplugTurnsIntoLinkErrorsWithoutAHang) {
  SimBench b(scenarioFrom(R"({"interface": {"kind": "direct"}, "devices": [{"address": "Z0"}],
    "lineFaults": {"unplugAtMs": 1000}})"));
  b.detect();
  setLinkNoticeSink(b.link, [&b](const std::string& line) { b.log.append(line); });
  EXPECT_EQ(b.transact("Z0s1??"), TransactResult::Ack);

  // A long read ends when the adapter goes, not at its time-out.
  b.link.setTimeouts(60'000, 50);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(b.link.read(&byte, 1, got), ft::kIoError);
  EXPECT_EQ(b.clock.nowMs(), 1000);

  EXPECT_EQ(b.log.lines.back(), "connection to the simulated adapter lost: unplugged");
  const std::size_t lines = b.log.lines.size();
  EXPECT_EQ(b.transact("Z0s1??"), TransactResult::LinkError);
  EXPECT_EQ(b.log.lines.size(), lines);  // nothing more per exchange
  EXPECT_EQ(b.link.purge(kPurgeRx), ft::kIoError);
  b.adapter.CloseInterface();
  EXPECT_FALSE(b.adapter.DetectInterface());
  EXPECT_EQ(b.log.lines.back(), "the simulated adapter has been unplugged");
}

TEST(SimLinkTest, AmplifierTemperaturesDriftAndMetersMove) {
  SimBench b(demoOn(sim::InterfaceType::Packet));
  b.detect();
  const auto value = [&b](const char* request) {
    EXPECT_EQ(b.transact(request), TransactResult::Ack) << request;
    return DecodeTwoDigits(static_cast<char>(b.bus.ResponseBuffer()[10]),
                           static_cast<char>(b.bus.ResponseBuffer()[11]));
  };
  const int cold = value("A1t1??");
  std::vector<int> meters;
  for (int i = 0; i < 6; ++i) {
    meters.push_back(value("A1v2??"));
    b.clock.sleepMs(300);
  }
  b.clock.sleepMs(30 * 60 * 1000);
  const int warm = value("A1t1??");
  EXPECT_GE(cold, 33);
  EXPECT_LE(cold, 36);
  EXPECT_GE(warm, cold + 3);  // warmed up by several degrees in half an hour
  EXPECT_LE(warm, 99);
  EXPECT_GT(*std::max_element(meters.begin(), meters.end()),
            *std::min_element(meters.begin(), meters.end()));
}

TEST(SimLinkTest, JunkFromTheProgramNeverBreaksTheBus) {
  // Whatever a program writes (a typed raw command, a wrong line setting, a
  // half packet), the bus stays sound and answers a proper request again.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const std::vector<std::vector<std::uint8_t>> preludes = {
      {},
      {0x7E, 0x01, 0x03, 0x00, 0x01, 0x65, 0x32, 0xE7},
      {0x7E, 0x01, 0x03, 0x00, 0x75, 0x00, 0x00, 0xE7}};
  for (auto type : {sim::InterfaceType::Direct, sim::InterfaceType::Packet}) {
    for (const auto& prelude : preludes) {
      if (type == sim::InterfaceType::Direct && !prelude.empty()) continue;
      SimBench b(demoOn(type));
      b.detect();
      std::size_t n = 0;
      b.link.write(prelude.data(), prelude.size(), n);
      b.link.setTimeouts(5, 5);
      std::vector<std::uint8_t> junk(600);
      for (int round = 0; round < 300; ++round) {
        const std::size_t length = next() % junk.size();
        for (std::size_t i = 0; i < length; ++i) {
          // Mostly frame and packet characters, so that the parsers get far.
          const std::uint32_t r = next();
          const std::uint8_t pick[] = {'<', '>', 0x7E, 0xE7, 0xAA, 0x55, 0x50, 0x0F, 0x05};
          junk[i] =
              (r & 3) == 0 ? pick[(r >> 2) % sizeof(pick)] : static_cast<std::uint8_t>(r >> 4);
        }
        b.link.write(junk.data(), length, n);
        if (round % 7 == 0) {
          b.link.setDataCharacteristics(8, kStopBits1, static_cast<std::uint8_t>(next() % 3));
        }
        std::vector<std::uint8_t> sink(64);
        std::size_t got = 0;
        b.link.read(sink.data(), sink.size(), got);
      }
      // The next program finds the interface again and the bus answers.
      b.clock.sleepMs(1000);
      b.adapter.CloseInterface();
      EXPECT_TRUE(b.adapter.DetectInterface());
      EXPECT_EQ(b.adapter.kind(), type == sim::InterfaceType::Direct
                                      ? InterfaceKind::SerialAdapter
                                      : InterfaceKind::PacketInterface);
      EXPECT_EQ(b.transact("Z0s1??"), TransactResult::Ack) << prelude.size();
    }
  }
}

// A wall remote's frame timed to land inside the program's exchange with
// its zone, and the zone's acknowledgement of it, both come while the
// program waits: the transaction cannot tell its answer and asks again.
TEST(SimLinkTest, ReportsInsideExchangesComeWhileTheProgramWaits) {
  for (const auto kind : {"direct", "packet"}) {
    SimBench b(scenarioFrom(std::string(R"({"interface": {"kind": ")") + kind + R"("},
      "devices": [{"address": "Z0", "level": 20, "mic": 18}],
      "reports": [{"insideRate": 1, "insideOf": "Z0", "insideAt": "request",
                   "frames": ["<Z0.R0,LA-20>"]}]})"),
               true);
    b.detect();
    EXPECT_EQ(b.transact("Z0M1??"), TransactResult::BadAnswer) << kind;
    // Asked twice; each time the remote's frame and the zone's two
    // acknowledgements came inside the wait.
    EXPECT_EQ(b.bus.counters().repeated, 1u);
    EXPECT_EQ(b.bus.counters().notTheAnswer, 6u) << kind;
    std::vector<std::string> kept;
    while (const auto f = b.adapter.reports().take()) kept.push_back(frameText(f->view()));
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "<Z0.R0,LA-20>"), 2) << kind;
    EXPECT_EQ(std::count(kept.begin(), kept.end(), "<R0.Z0,AM-18>"), 2) << kind;
    // The remote repeats the level the zone has.
    EXPECT_EQ(b.link.bus().sourceController('0')->state().level, 20);
  }
}

TEST(SimLinkTest, ADeviceAnswersLateNowAndThen) {
  SimBench b(scenarioFrom(R"({"interface": {"kind": "direct"},
    "devices": [{"address": "A1", "channels": 2, "levels": [4, 6],
                 "lateAnswers": {"delayMs": 90, "every": 2}}]})"),
             true);
  b.detect();
  EXPECT_EQ(b.transact("A1L1??"), TransactResult::Ack);
  EXPECT_EQ(b.transact("A1L2??"), TransactResult::NoAnswer);
  // The late answer is taken off the line before the next request to A1.
  EXPECT_EQ(b.transact("A1L1??"), TransactResult::Ack);
  EXPECT_EQ(b.answer(), "<R1.A1,AL-04>");
  EXPECT_EQ(b.bus.counters().notTheAnswer, 1u);
  const auto late = b.adapter.reports().take();
  ASSERT_TRUE(late);
  EXPECT_EQ(frameText(late->view()), "<R1.A1,AL-06>");
}

TEST(SimLinkTest, AmplifiersAndSequencersReportStatusChanges) {
  SimBench b(scenarioFrom(R"({"devices": [{"address": "A1"}, {"address": "S5"}],
    "reports": [{"atMs": 100, "frame": "<R1.A1,s1-10>", "answered": false},
                {"atMs": 200, "frame": "<R5.S5,s1-21>", "answered": false}]})"));
  b.clock.sleepMs(300);
  EXPECT_EQ(b.link.bus().amplifier('1')->state().status, "10");
  EXPECT_EQ(b.link.bus().powerSequencer('5')->state().status, "21");
}

TEST(SimLinkTest, TheTruthIsWhatTheDevicesHoldNow) {
  Scenario s = sim::defaultScenario();
  s.reports.clear();
  SimBench b(s);
  b.detect();
  EXPECT_EQ(b.transact("Z0LA15"), TransactResult::Ack);
  b.clock.sleepMs(30'000);
  const nlohmann::json t = sim::busTruth(b.link.bus());
  EXPECT_EQ(t["devices"]["Z0"]["level"], 15);
  EXPECT_EQ(t["devices"]["Z0"]["remote"]["backlight"], 25);
  EXPECT_EQ(t["devices"]["A3"]["channels"], 2);
  EXPECT_EQ(t["devices"]["A3"]["levels"], nlohmann::json({8, 20}));
  const int now = t["sinceStartMs"];
  EXPECT_GE(now, 30'000);
  EXPECT_EQ(t["devices"]["A1"]["temperatures"][2],
            b.link.bus().amplifier('1')->temperature(2, now));
  EXPECT_EQ(t["devices"]["S5"]["status"], "00");
  EXPECT_EQ(t["devices"].size(), 5u);
}

}  // namespace
}  // namespace mlink
