// The simulated bus behind an in-process link, driven by the real bus code on
// a virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "sim/default_scenario.h"
#include "sim/scenario.h"
#include "sim/sim_link.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using sim::Scenario;

Scenario scenarioFrom(const std::string& json) {
  std::string error;
  auto s = sim::parseScenario(json, "test.json", error);
  EXPECT_TRUE(s) << error;
  return s.value_or(Scenario{});
}

// The real adapter and bus code on a simulated bus.
struct SimBench {
  explicit SimBench(const Scenario& scenario, bool pace = false) : link(scenario, clock, pace) {}
  VirtualClock clock;
  SimLink link;
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log};

  TransactResult transact(const std::string& request) {
    const std::uint8_t value = request.substr(4) == "??"
                                   ? kQueryValue
                                   : static_cast<std::uint8_t>(std::stoi(request.substr(4)));
    return bus.BusTransact(request[0], request[1], request[2], request[3], value);
  }
  std::string answer() const { return frameText(bus.ResponseBuffer); }
};

TEST(SimScenarioTest, DemoFileIsTheBuiltInBus) {
  EXPECT_EQ(test::readFile(MLINK_SOURCE_DIR "/data/sim/demo.json"),
            std::string(sim::defaultScenarioText()));
}

TEST(SimLinkTest, DetectionFindsTheScenarioInterface) {
  struct Case {
    const char* interface;
    InterfaceKind kind;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {R"({"kind": "packet", "serial": "10 32 54 76 01"})", InterfaceKind::PacketInterface,
       {"TESSAPORT QX-4 initialized", "   SN: 41 01 - 76 54 32 10"}},
      {R"({"kind": "packet", "serial": "01 02 03 04 05", "mark": "a"})", InterfaceKind::NoInterface,
       {"detected interface is not compatible - sorry...", "   SN: 61 05 - 04 03 02 01"}},
      {R"({"kind": "direct"})", InterfaceKind::SerialAdapter, {"Open Pelloway interface initialized"}},
  };
  for (const Case& c : cases) {
    SimBench b(scenarioFrom(std::string(R"({"interface": )") + c.interface + "}"));
    EXPECT_TRUE(b.adapter.DetectInterface()) << c.interface;
    EXPECT_EQ(b.adapter.kind(), c.kind) << c.interface;
    EXPECT_EQ(b.log.lines, c.log) << c.interface;
  }
}

TEST(SimLinkTest, DemoBusAnswersOnBothInterfaceKinds) {
  for (const char* kind : {"packet", "direct"}) {
    Scenario s = sim::defaultScenario();
    s.interface.type = std::string(kind) == "packet" ? sim::InterfaceType::Packet
                                                     : sim::InterfaceType::Direct;
    SimBench b(s);
    ASSERT_TRUE(b.adapter.DetectInterface());
    EXPECT_EQ(b.transact("Z0s1??"), TransactResult::Ack) << kind;
    EXPECT_EQ(b.answer(), "<R0.Z0,As-00>") << kind;
    EXPECT_EQ(b.transact("Z0LA15"), TransactResult::Ack) << kind;
    EXPECT_EQ(b.transact("Z0L1??"), TransactResult::Ack) << kind;
    EXPECT_EQ(b.answer(), "<R0.Z0,AL-15>") << kind;
    EXPECT_EQ(b.transact("Z4s1??"), TransactResult::NoAnswer) << kind;  // nobody at Z4
  }
}

}  // namespace
}  // namespace mlink
