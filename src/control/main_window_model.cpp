/*
 * Looks up and stores what the controls show and what the device answered; an item without an
 * entry shows its initial position, a reading without one has no answer.
 */
#include "control/main_window_model.h"

namespace mlink {

int MainWindowModel::position(SettingRef ref) const {
  const auto it = positions.find(ref);
  return it == positions.end() ? setting(ref.id).initialPositionOf(ref.item) : it->second;
}

std::vector<int> MainWindowModel::positionsOf(SettingId id) const {
  std::vector<int> all;
  for (std::size_t item = 0; item < setting(id).items(); ++item)
    all.push_back(position({id, item}));
  return all;
}

void MainWindowModel::setPosition(SettingRef ref, int position) {
  positions[ref] = position;
  // Needed even when the position does not change: a bar at 0 may be unread or really hold 0.
  notRead.markSetting(ref.id, ref.item, false);
}

std::optional<ReadingAnswer> MainWindowModel::answer(ReadingRef ref) const {
  const auto it = readings.find(ref);
  if (it == readings.end()) return std::nullopt;
  return it->second;
}

void MainWindowModel::setAnswer(ReadingRef ref, ReadingAnswer answer) {
  readings[ref] = answer;
  notRead.markReading(ref, false);
}

}  // namespace mlink
