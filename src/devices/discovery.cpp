#include "devices/discovery.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/readings.h"

namespace mlink {

namespace {

// The table lists the devices in the order of the scan: by kind, then index.
bool scanOrder(const DeviceAddress& a, const DeviceAddress& b) {
  const std::span<const DeviceKind> kinds = deviceKinds();
  const auto rank = [kinds](DeviceType type) {
    return std::find_if(kinds.begin(), kinds.end(),
                        [type](const DeviceKind& k) { return k.type == type; }) -
           kinds.begin();
  };
  return std::pair(rank(a.type), a.index) < std::pair(rank(b.type), b.index);
}

}  // namespace

bool probeDevice(Bus& bus, DeviceAddress address) {
  const Reading& probe = reading(ReadingId::Status);
  const Exchange status =
      bus.BusTransact(address, probe.parameter, probe.channelChar(0), kQueryValue);
  // On a busy bus a device's wall remote may talk to it while it answers,
  // so that its answer cannot be told from its reply to the remote (the
  // query is asked twice before it is given up as unclear); an
  // acknowledgement of the device itself still shows that it is there.
  return status.acknowledged() ||
         (status.result == TransactResult::BadAnswer && bus.deviceAcknowledged());
}

bool DiscoverDevices(Bus& bus, DeviceTable& table, DeviceList& list,
                     const std::function<void()>& resetShowingPanel,
                     const std::function<bool()>& stop) {
  Log& log = bus.log();
  list.rows.clear();
  list.selectedRow = -1;
  table.count = 0;

  std::vector<DeviceAddress> found;
  std::vector<DeviceAddress> silent;
  const auto fill = [&] {
    std::sort(found.begin(), found.end(), scanOrder);
    table.count = 0;
    list.rows.clear();
    for (const DeviceAddress& address : found) {
      table.slots[table.count++] = address;
      list.rows.push_back(deviceRowText(address));
    }
  };
  const auto full = [&] {
    if (found.size() <= kDeviceCountLimit) return false;
    fill();
    log.append("device list is full. Abort discovery...");
    return true;
  };

  log.append("Discovery started.");
  bool first = true;
  for (const DeviceKind& kind : deviceKinds()) {
    log.append("searching " + std::string(kind.plural) + "...");
    if (first && resetShowingPanel) resetShowingPanel();
    first = false;
    for (char index = kFirstDeviceIndex; index <= kLastDeviceIndex; ++index) {
      if (stop && stop()) return false;
      const DeviceAddress address{kind.type, index};
      if (!probeDevice(bus, address)) {
        silent.push_back(address);
        continue;
      }
      found.push_back(address);
      if (full()) return true;
      table.slots[table.count++] = address;
      list.rows.push_back(deviceRowText(address));
    }
  }
  // A device whose answer came after its probe's wait (heard during a later
  // probe) is on the bus: it is asked again, now waited for as long as it
  // took. One that answers later than any wait is named.
  for (const DeviceAddress& address : silent) {
    if (!bus.answerTimes().took(address)) continue;
    if (bus.answerTimes().beyondWait(address)) {
      log.appendAs(kLineError, address.key() + " answers too late to be read: not listed");
      continue;
    }
    if (stop && stop()) return false;
    if (!probeDevice(bus, address)) continue;
    found.push_back(address);
    if (full()) return true;
  }
  fill();
  log.append("Discovery finished.");
  return true;
}

}  // namespace mlink
