#include "control/reading_display.h"

namespace mlink {

std::string shownReadingText(const MainWindowModel& m, ReadingRef ref) {
  const Reading& r = reading(ref.id);
  if (const std::optional<ReadingAnswer> a = m.answer(ref)) return readingText(r, a->tens, a->ones);
  switch (r.form) {
    case ReadingForm::Degrees:
      return "- " + std::string(r.unit);
    case ReadingForm::Number:
      return "0";
    case ReadingForm::Code:
      break;
  }
  return {};
}

int shownReadingValue(const MainWindowModel& m, ReadingRef ref) {
  const std::optional<ReadingAnswer> a = m.answer(ref);
  if (!a) return 0;
  return readingValue(reading(ref.id), a->tens, a->ones).value_or(0);
}

bool takeReading(MainWindowModel& m, ReadingRef ref, char tens, char ones) {
  const Reading& r = reading(ref.id);
  if (r.form == ReadingForm::Number && !readingValue(r, tens, ones)) return false;
  m.setAnswer(ref, {tens, ones});
  return true;
}

void forgetReadings(MainWindowModel& m, DeviceType deviceType, bool keeping) {
  for (const Reading& r : readingsTable()) {
    if (!r.polled || !r.of(deviceType) || (keeping && r.keepsLastAnswer)) continue;
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
      m.readings.erase({r.id, c});
      m.notRead.markReading({r.id, c}, true);
    }
  }
}

}  // namespace mlink
