#include "devices/discovery.h"

#include <array>
#include <string_view>

namespace mlink {

namespace {

constexpr char kStatusParameter = 's';
constexpr char kStatusChannel = '1';

struct TypeScan {
  char type;
  std::string_view announcement;
};

constexpr std::array<TypeScan, 3> kScans = {{
    {'Z', "searching source controllers..."},
    {'A', "searching amplifiers..."},
    {'S', "searching power sequencers..."},
}};

}  // namespace

bool probeDevice(Bus& bus, DeviceAddress address) {
  const Exchange status =
      bus.BusTransact(address.type, address.index, kStatusParameter, kStatusChannel, kQueryValue);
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
  table.DeviceCount = 0;

  log.append("Discovery started.");
  for (const TypeScan& scan : kScans) {
    log.append(std::string(scan.announcement));
    if (scan.type == 'Z' && resetShowingPanel) resetShowingPanel();
    for (char index = '0'; index <= '8'; ++index) {
      if (stop && stop()) return false;
      const DeviceAddress address{scan.type, index};
      if (!probeDevice(bus, address)) continue;
      table.slots[table.DeviceCount] = address;
      list.rows.push_back(deviceRowText(address));
      ++table.DeviceCount;
      if (table.DeviceCount > kDeviceCountLimit) {
        log.append("device list is full. Abort discovery...");
        return true;
      }
    }
  }
  log.append("Discovery finished.");
  return true;
}

}  // namespace mlink
