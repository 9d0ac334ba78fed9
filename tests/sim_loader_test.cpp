// The loader of a simulated device, driven through the in-process link the
// way an update drives it: the line prepared, the product id awaited, then
// preamble and record, one status byte each.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "sim/device_loader.h"
#include "sim/scenario.h"
#include "sim/sim_link.h"

namespace mlink {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kNothing = 0xF0;

sim::Scenario parsedScenario(const std::string& json) {
  std::string error;
  auto s = sim::parseScenario(json, "test.json", error);
  EXPECT_TRUE(s) << error;
  return s.value_or(sim::Scenario{});
}

// Records as our images carry them: the page, then its 16-bit sum, low byte first.
std::vector<Bytes> makeRecords(int pages, int pageSize) {
  std::vector<Bytes> records;
  for (int k = 0; k < pages; ++k) {
    Bytes r;
    unsigned sum = 0;
    for (int i = 0; i < pageSize; ++i) {
      r.push_back(static_cast<std::uint8_t>(k * 31 + i * 7 + 0xA5));
      sum += r.back();
    }
    r.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    r.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
    records.push_back(r);
  }
  return records;
}

struct Sending {
  int page;
  int attempt;
  std::uint8_t status;
  bool operator==(const Sending&) const = default;
};

struct LoaderBench {
  explicit LoaderBench(const sim::Scenario& s) : link(s, clock, false) {
    EXPECT_TRUE(adapter.DetectInterface());
  }
  VirtualClock clock;
  SimLink link;
  VectorLog log;
  InterfaceAdapter adapter{link, log};

  std::uint8_t readByte() {
    std::uint8_t b = kNothing;
    std::size_t got = 0;
    link.read(&b, 1, got);
    return b;
  }
  void write(const Bytes& bytes) {
    std::size_t n = 0;
    link.write(bytes.data(), bytes.size(), n);
  }

  // Gets the line ready for the loader as an update does, for the product id
  // 27 of the interface itself or for a device.
  void prepare(std::uint8_t productId) {
    if (adapter.kind() == InterfaceKind::PacketInterface) {
      link.purge(kPurgeRx | kPurgeTx);
      const std::array<std::uint8_t, 3> passThrough = {0x01, 0x65, 0x32};
      const std::array<std::uint8_t, 3> reset = {0x75, 0x00, 0x00};
      adapter.SendPacket(kCmdLoaderPassThrough, productId == 27 ? reset.data() : passThrough.data(),
                         3);
      clock.sleepMs(200);
    } else {
      link.setBaudRate(9600);
      link.setDataCharacteristics(8, kStopBits1, kParityEven);
    }
    link.setTimeouts(750, 250);
    link.purge(kPurgeRx | kPurgeTx);
  }

  // The bytes read while waiting for the product id, up to 200 reads.
  Bytes waitForProductId(std::uint8_t productId) {
    Bytes seen;
    for (int i = 0; i < 200; ++i) {
      std::uint8_t b = kNothing;
      std::size_t got = 0;
      link.read(&b, 1, got);
      if (got == 0) continue;
      seen.push_back(b);
      if (b == productId) break;
    }
    return seen;
  }

  // Each record until it is accepted, at most 8 times.
  std::vector<Sending> upload(const std::vector<Bytes>& records,
                              const std::optional<std::pair<int, Bytes>>& spoilFirstSending = {}) {
    std::vector<Sending> sendings;
    for (int page = 0; page < static_cast<int>(records.size()); ++page) {
      for (int attempt = 1; attempt <= 8; ++attempt) {
        link.setTimeouts(750, 250);
        link.purge(kPurgeRx | kPurgeTx);
        write(Bytes(sim::kPagePreamble.begin(), sim::kPagePreamble.end()));
        const bool spoil = spoilFirstSending && spoilFirstSending->first == page && attempt == 1;
        write(spoil ? spoilFirstSending->second : records[static_cast<std::size_t>(page)]);
        clock.sleepMs(50);
        const std::uint8_t status = readByte();
        sendings.push_back({page, attempt, status});
        if (status == 0) break;
      }
    }
    return sendings;
  }
};

const char* kDeviceBus = R"({"interface": {"kind": "%KIND%"},
  "devices": [{"address": "Z0"}, {"address": "A1", "channels": 4}],
  "loader": {"device": "A1", "productId": 12, "pageSize": 32 %EXTRA%}})";

sim::Scenario deviceBus(const std::string& kind, const std::string& extra = "") {
  std::string json = kDeviceBus;
  json.replace(json.find("%KIND%"), 6, kind);
  json.replace(json.find("%EXTRA%"), 7, extra);
  return parsedScenario(json);
}

std::vector<Sending> firstTimeEach(int pages) {
  std::vector<Sending> s;
  for (int k = 0; k < pages; ++k) s.push_back({k, 1, 0});
  return s;
}

TEST(SimLoaderTest, UploadArrivesByteForByteOnBothInterfaceKinds) {
  const auto records = makeRecords(8, 32);
  for (const char* kind : {"direct", "packet"}) {
    LoaderBench b(deviceBus(kind));
    Bus bus(b.adapter, b.log, b.clock);
    EXPECT_EQ(bus.BusTransact('A', '1', 's', '1', kQueryValue), TransactResult::Ack) << kind;

    b.prepare(12);
    EXPECT_EQ(b.waitForProductId(12), Bytes{12}) << kind;
    EXPECT_EQ(b.upload(records), firstTimeEach(8)) << kind;
    const sim::DeviceLoader* loader = b.link.bus().deviceLoader();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->records(), records) << kind;
    EXPECT_TRUE(loader->running()) << kind;

    // Once the line stays quiet the device runs its new firmware and is back on the bus.
    b.clock.sleepMs(3000);
    EXPECT_FALSE(b.link.bus().deviceLoader()->running()) << kind;
    b.link.setDataCharacteristics(8, kStopBits1, kParityNone);
    b.link.setTimeouts(50, 100);
    EXPECT_EQ(bus.BusTransact('A', '1', 's', '1', kQueryValue), TransactResult::Ack) << kind;
  }
}

TEST(SimLoaderTest, TheDeviceInItsLoaderIsOffTheBus) {
  LoaderBench b(deviceBus("direct"));
  Bus bus(b.adapter, b.log, b.clock);
  b.prepare(12);
  ASSERT_EQ(b.waitForProductId(12), Bytes{12});
  b.link.setDataCharacteristics(8, kStopBits1, kParityNone);
  b.link.setTimeouts(50, 50);
  EXPECT_EQ(bus.BusTransact('A', '1', 's', '1', kQueryValue), TransactResult::NoAnswer);
  EXPECT_EQ(bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::Ack);
}

TEST(SimLoaderTest, FaultsOnAPageAndAttempt) {
  const auto records = makeRecords(5, 32);
  LoaderBench b(deviceBus("direct", R"(, "faults": [
      {"page": 1, "attempt": 1, "status": 7}, {"page": 1, "attempt": 2, "status": 9},
      {"page": 3, "attempt": 1, "status": "silent"}])"));
  b.prepare(12);
  ASSERT_EQ(b.waitForProductId(12), Bytes{12});
  // A record spoilt on the way is refused by its sum.
  Bytes spoilt = records[4];
  spoilt[3] ^= 0x10;
  const std::vector<Sending> expected = {{0, 1, 0}, {1, 1, 7}, {1, 2, 9},
                                         {1, 3, 0}, {2, 1, 0}, {3, 1, kNothing},
                                         {3, 2, 0}, {4, 1, 2}, {4, 2, 0}};
  EXPECT_EQ(b.upload(records, std::make_pair(4, spoilt)), expected);
  EXPECT_EQ(b.link.bus().deviceLoader()->records(), records);  // each page once
}

TEST(SimLoaderTest, WhatTheProgramHearsWhileWaitingForTheProductId) {
  struct Case {
    const char* kind;
    const char* loader;
    Bytes first;  // the first bytes read
  };
  const Case cases[] = {
      {"direct", R"(, "announcePrefix": "00 55")", {0x00, 0x55, 12}},
      {"packet", R"(, "announcePrefix": "3F")", {0x3F, 12}},
      {"direct",
       R"(, "productId": 13)",
       {13, 13, 13}},  // another device: announces again and again
      {"packet", R"(, "silent": true)", {}},
  };
  for (const Case& c : cases) {
    // A later productId overrides the one of the bench's bus.
    LoaderBench b(deviceBus(c.kind, c.loader));
    b.prepare(12);
    Bytes seen = b.waitForProductId(12);
    seen.resize(std::min(seen.size(), c.first.size()));
    EXPECT_EQ(seen, c.first) << c.kind << c.loader;
  }
}

TEST(SimLoaderTest, OnTheDirectAdapterTheLoaderNeedsEvenParity) {
  // Not switched: the technician is never asked to power up, so nothing comes.
  LoaderBench silent(deviceBus("direct"));
  silent.link.setTimeouts(750, 250);
  EXPECT_EQ(silent.waitForProductId(12), Bytes{});

  // Already in its loader, heard at 8N1: every byte arrives misframed.
  LoaderBench misframed(deviceBus("direct", R"(, "powerOn": "start")"));
  misframed.link.setTimeouts(750, 250);
  misframed.clock.sleepMs(400);
  EXPECT_EQ(misframed.readByte(), sim::misframed(12));
}

TEST(SimLoaderTest, PacketInterfaceResetsIntoItsOwnLoader) {
  const auto records = makeRecords(4, 48);
  LoaderBench b(parsedScenario(R"({"devices": [{"address": "Z0"}]})"));
  b.prepare(27);
  EXPECT_EQ(b.waitForProductId(27), Bytes{27});
  EXPECT_EQ(b.upload(records), firstTimeEach(4));
  EXPECT_EQ(b.link.bus().interfaceLoader().records(), records);

  // The new firmware starts and speaks packets again.
  b.clock.sleepMs(3000);
  b.link.setTimeouts(50, 100);
  Bus bus(b.adapter, b.log, b.clock);
  EXPECT_EQ(bus.BusTransact('Z', '0', 's', '1', kQueryValue), TransactResult::Ack);
}

}  // namespace
}  // namespace mlink
