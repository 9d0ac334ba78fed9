/*
 * Translates between a setting, given by id and item, and the place in the window model that holds
 * its control's position. Settings with a field of their own go through the two switches, which
 * have to name the same field for the same id; the rest share the map otherPositions. The
 * remaining functions keep the entries of a list whose texts come from another setting's values:
 * nameEntry fills the entry of one item, and addMoreEntries puts the fixed entries behind the
 * named ones.
 */
#include "control/setting_controls.h"

namespace mlink {

std::string settingValueText(const Setting& s, int position) {
  return valueText(s, deviceValueOf(s, position));
}

int controlPosition(const MainWindowModel& m, SettingId id, std::size_t item) {
  const SourcePanel& s = m.source;
  const ConfigDialogModel& d = m.config;
  switch (id) {
    default:
      break;
    case SettingId::Source:
      return s.sourceIndex;
    case SettingId::Level:
      return s.level;
    case SettingId::Mute:
      return s.mute ? 1 : 0;
    case SettingId::Mic:
      return s.mic;
    case SettingId::Pgm:
      return s.pgm;
    case SettingId::Label:
      return d.labels[item];
    case SettingId::Backlight:
      return d.backlight;
    case SettingId::Ir:
      return d.irEnabled ? 1 : 0;
    case SettingId::Paging:
      return d.pagingEnabled ? 1 : 0;
    case SettingId::RemoteBacklight:
      return d.remoteBacklight;
    case SettingId::RemoteIr:
      return d.remoteIrEnabled ? 1 : 0;
    case SettingId::AmpLevel:
      return m.amplifier.faders[item];
  }
  // A setting that was never given a position reads as 0. The lookup uses find because the model
  // is const here and operator[] would insert.
  const auto other = m.otherPositions.find({id, item});
  return other == m.otherPositions.end() ? 0 : other->second;
}

void setControlPosition(MainWindowModel& m, SettingId id, std::size_t item, int position) {
  // The value set is the device's own (read, reported, restored) or the
  // user's choice for it.
  m.notRead.markSetting(id, item, false);
  SourcePanel& s = m.source;
  ConfigDialogModel& d = m.config;
  switch (id) {
    case SettingId::Source:
      s.sourceIndex = position;
      break;
    case SettingId::Level:
      s.level = position;
      break;
    case SettingId::Mute:
      s.mute = position != 0;
      break;
    case SettingId::Mic:
      s.mic = position;
      break;
    case SettingId::Pgm:
      s.pgm = position;
      break;
    case SettingId::Label:
      d.labels[item] = position;
      break;
    case SettingId::Backlight:
      d.backlight = position;
      break;
    case SettingId::Ir:
      d.irEnabled = position != 0;
      break;
    case SettingId::Paging:
      d.pagingEnabled = position != 0;
      break;
    case SettingId::RemoteBacklight:
      d.remoteBacklight = position;
      break;
    case SettingId::RemoteIr:
      d.remoteIrEnabled = position != 0;
      break;
    case SettingId::AmpLevel:
      m.amplifier.faders[item] = position;
      break;
    default:
      m.otherPositions[{id, item}] = position;
      break;
  }
}

}  // namespace mlink

namespace mlink {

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
