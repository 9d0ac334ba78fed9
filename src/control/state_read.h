#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/settings_table.h"
#include "control/control_context.h"

namespace mlink {

// How the query of one setting went.
struct SettingRead {
  SettingRef ref;
  TransactResult result = TransactResult::NoAnswer;
  bool taken = false;  // acknowledged with a value in range: the control shows it
};

// What a state read asked and what it got.
struct StateReadResult {
  std::optional<DeviceAddress> device;   // the device read, if one was selected
  std::vector<SettingRead> settings;     // in the order they were asked
  std::optional<TransactResult> status;  // the status query of a source controller

  // The settings whose value the device did not give (not acknowledged, or
  // out of range), except channels an amplifier does not have.
  std::vector<SettingRef> unread() const;
  // An amplifier's channel count as the read of its first setting in read
  // order found it: 4 when channel 3 or 4 answered, 2 when it refused both (a
  // two-channel amplifier has no such channel). None when either went unanswered or garbled:
  // silence, such as a lost link, tells nothing about the channels.
  std::optional<int> channelCount() const;
  // Channels 3 and 4 of any setting of a two-channel amplifier, which has no
  // such channels.
  bool absent(SettingRef ref) const;
  bool wasRead(SettingRef ref) const;
  // Whether any query at all was acknowledged.
  bool anyAcknowledged() const;
  // Whether every query was acknowledged and every value taken.
  bool complete() const;
};

// Every control of a device type's page shows that it holds no value of the
// device now: at its empty value and greyed (a change the user made that
// waits keeps its value). The state read starts so, and each answer taken
// fills its own again; a lost link leaves the page so until it is read again.
void markPageNotRead(MainWindowModel& m, DeviceType deviceType);

// Runs on every selection of a device list row: drops the panels' pending
// changes (the dialog's wait for their source controller),
// brings the device's page forward, shows its stored name and reads its
// present settings into the panel and the configuration dialog. An answer that
// is missing, refused, garbled or out of range leaves its control as it was.
StateReadResult ReadDeviceState(const ControlContext& context);

}  // namespace mlink
