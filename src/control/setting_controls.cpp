#include "control/setting_controls.h"

namespace mlink {

std::string settingValueText(const Setting& s, int position) {
  return valueText(s, deviceValueOf(s, position));
}

const std::vector<std::string>* controlEntries(const MainWindowModel& m, SettingId id) {
  switch (id) {
    case SettingId::Source:
      return &m.source.sourceEntries;
    default:
      return nullptr;
  }
}

std::vector<std::string>* controlEntries(MainWindowModel& m, SettingId id) {
  // The cast only takes off the const that this call added itself; m is not const.
  return const_cast<std::vector<std::string>*>(
      controlEntries(static_cast<const MainWindowModel&>(m), id));
}

int entryCount(const MainWindowModel& m, SettingId id) {
  if (const std::vector<std::string>* entries = controlEntries(m, id)) {
    return static_cast<int>(entries->size());
  }
  // Positions count from 0, so a max of 4 means five entries.
  return setting(id).max + 1;
}

void nameEntry(MainWindowModel& m, SettingId id, std::size_t item, int position) {
  const Setting& s = setting(id);
  if (!s.namesEntriesOf) return;
  const std::optional<std::string_view> name = s.valueName(position);
  std::vector<std::string>* entries = controlEntries(m, *s.namesEntriesOf);
  if (!name || !entries) return;
  // The item is the index of the entry it names. Naming item 5 in a list of three grows it to six,
  // with entries 3 and 4 blank until their own items are named.
  if (entries->size() < item + 1) entries->resize(item + 1);
  (*entries)[item] = std::string(*name);
}

void addMoreEntries(MainWindowModel& m, SettingId id) {
  const Setting& s = setting(id);
  if (!s.namesEntriesOf) return;
  const std::span<const std::string_view> more = setting(*s.namesEntriesOf).moreEntries;
  std::vector<std::string>* entries = controlEntries(m, *s.namesEntriesOf);
  if (!entries) return;
  // With 6 items and 2 more entries, the list gets at least 8 places and the fixed texts take
  // indexes 6 and 7. Writing by index instead of appending keeps a repeated state read from adding
  // them twice.
  if (entries->size() < s.items() + more.size()) entries->resize(s.items() + more.size());
  for (std::size_t i = 0; i < more.size(); ++i) (*entries)[s.items() + i] = std::string(more[i]);
}

}  // namespace mlink
