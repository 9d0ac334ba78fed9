#pragma once

#include <string>

#include "bus/readings.h"
#include "control/main_window_model.h"

namespace mlink {

// What a page shows of a reading's channel, as the panel and "mlink read"
// show it: the device's answer ("42 °C", "57"); without one, a
// temperature's "- °C" and a bar's 0.
std::string shownReadingText(const MainWindowModel& model, ReadingRef ref);
// A bar's value of it: the answered number, 0 without one.
int shownReadingValue(const MainWindowModel& model, ReadingRef ref);

// Takes an acknowledged answer into the page when it fits what shows it (a
// bar needs a number); returns whether it did.
bool takeReading(MainWindowModel& model, ReadingRef ref, char tens, char ones);
// Every polled reading of a device kind's page holds no answer of the
// selected device now: each channel at its empty value and marked as not
// read. With `keeping`, a reading that keeps its last answer keeps it.
void forgetReadings(MainWindowModel& model, DeviceType deviceType, bool keeping = false);

}  // namespace mlink
