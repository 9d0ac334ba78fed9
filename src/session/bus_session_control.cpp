// The session's selection of a device by address and the configuration
// transfer of the selected source controller.
#include <string>

#include "config/config_file.h"
#include "control/setting_controls.h"
#include "control/state_read.h"
#include "session/bus_session.h"

namespace mlink {

namespace {

constexpr const char* kNothingSelected =
    "restore from PC: no device is selected; select the source controller to restore first";

}  // namespace

void BusSession::selectDevice(DeviceAddress address, bool readState) {
  if (updateHoldsLink()) return;
  int row = -1;
  for (int i = 0; i < table_.count; ++i) {
    if (table_.slots[static_cast<std::size_t>(i)] == address) row = i;
  }
  if (row < 0) {
    // A device the command line names without a discovery: the list gains its
    // row as discovery would have added it.
    if (table_.count >= kDeviceTableSlots) return;
    row = table_.count;
    table_.slots[static_cast<std::size_t>(row)] = address;
    ++table_.count;
    model_.devices.rows.resize(static_cast<std::size_t>(row));
    model_.devices.rows.push_back(deviceRowText(address));
  }
  if (readState) {
    selectRow(row);
    return;
  }
  model_.devices.selectedRow = row;
  model_.pending.dropLive();
  if (const DeviceKind* kind = deviceKind(address.type)) model_.page = kind->page;
}

void BusSession::takeConfigurationKeys() {
  setConfigurationKeys(model_, configuration_);
}

bool BusSession::saveConfigurationTo(const std::filesystem::path& path) {
  // Only values the device gave or the technician set go into a file: a
  // control's empty value saved would be taken for the device's setting,
  // and a restore refuses it half-way (Label2=-1). Nothing is written then.
  if (const std::optional<std::string> refusal =
          saveRefusal(model_, SelectedDevice(table_, model_.devices.selectedRow))) {
    log_.append(*refusal);
    dialogs_.showError(*refusal);
    return false;
  }
  setConfigurationKeys(model_, configuration_);
  if (std::optional<std::string> error = writeConfigurationFile(configuration_, path)) {
    log_.append(*error);
    dialogs_.showError(*error);
    return false;
  }
  return true;
}

std::optional<std::string> restoreRefusalFor(const std::optional<DeviceAddress>& target) {
  // Without a device the restore has no address; a configuration file holds
  // a source controller's settings, and sent to any other device its rows
  // would change the wall remote of another zone.
  if (!target) return std::string(kNothingSelected);
  if (target->type != DeviceType::SourceController) {
    return "restore from PC: " + target->key() +
           " is not a source controller; select the source controller to restore";
  }
  return std::nullopt;
}

std::optional<std::string> BusSession::restoreRefusal() const {
  return restoreRefusalFor(SelectedDevice(table_, model_.devices.selectedRow));
}

bool BusSession::restoreConfigurationFrom(const std::filesystem::path& path) {
  if (updateHoldsLink()) return false;
  if (const std::optional<std::string> refusal = restoreRefusal()) {
    log_.append(*refusal);
    dialogs_.showError(*refusal);
    return false;
  }
  const DeviceAddress target = *SelectedDevice(table_, model_.devices.selectedRow);
  const RestoreResult result = restoreConfiguration(bus_, model_, configuration_, target, path);
  lastRestore_ = result;
  switch (result.status) {
    case RestoreStatus::Restored:
      return true;
    case RestoreStatus::NotZoneFile:
      return false;
    case RestoreStatus::CannotRead:
    case RestoreStatus::Stopped:
      log_.append(result.message);
      dialogs_.showError(result.message);
      return false;
  }
  return false;
}

Exchange BusSession::sendSettingNow(SettingId id, std::size_t item, int position) {
  const Setting& s = setting(id);
  const std::optional<DeviceAddress> target = SelectedDevice(table_, model_.devices.selectedRow);
  if (updateHoldsLink() || !target || item >= s.items()) return {};
  model_.setPosition({id, item}, position);
  return bus_.BusTransact(s.addressOn(*target), s.parameter, s.channelToSet(item),
                          static_cast<std::uint8_t>(controlDeviceValue(model_, s, item)));
}

std::optional<int> BusSession::readSettingBack(SettingId id, std::size_t item) {
  const Setting& s = setting(id);
  const std::optional<DeviceAddress> target = SelectedDevice(table_, model_.devices.selectedRow);
  if (updateHoldsLink() || !target || item >= s.items()) return std::nullopt;
  const Exchange e =
      bus_.BusTransact(s.addressOn(*target), s.parameter, s.queryChannel(item), kQueryValue);
  if (!e.acknowledged()) return std::nullopt;
  const std::optional<int> value = answeredValue(s, e.answer.tens(), e.answer.ones());
  if (value) model_.setPosition({id, item}, positionOf(s, *value));
  return value;
}

RestoreResult BusSession::restoreConfigurationList(KeyValueList list,
                                                   const std::vector<std::string>* only) {
  const std::optional<DeviceAddress> target = SelectedDevice(table_, model_.devices.selectedRow);
  if (!target) {
    RestoreResult nothing;
    nothing.status = RestoreStatus::Stopped;
    nothing.message = kNothingSelected;
    return nothing;
  }
  configuration_ = std::move(list);
  return applyConfiguration(bus_, model_, configuration_, *target, only);
}

void BusSession::holdBus(bool held) {
  busHeld_ = held;
  setUpdateButtonsEnabled(!held);
  setComTimerRunning(!held);
}

}  // namespace mlink
