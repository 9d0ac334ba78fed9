#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bus/settings_table.h"

namespace mlink {

// Changes the user made that the poll cycle has not sent yet: each item of a
// setting once. The value is the one its control holds when it goes out.
struct PendingChanges {
  std::vector<SettingRef> refs;

  void raise(SettingRef ref) {
    if (!has(ref)) refs.push_back(ref);
  }
  bool has(SettingRef ref) const { return std::find(refs.begin(), refs.end(), ref) != refs.end(); }
  void drop(SettingRef ref) { std::erase(refs, ref); }
  bool any() const { return !refs.empty(); }
  void clear() { refs.clear(); }
  // A new selection ends the panels' changes; the dialog's wait for the next
  // source controller.
  void dropLive() {
    std::erase_if(refs, [](SettingRef r) { return setting(r.id).changes == Changes::Live; });
  }
  // The change the poll cycle sends next on a device's page: the lowest send
  // order of the table, then the lowest item.
  std::optional<SettingRef> first(DeviceType deviceType) const {
    std::optional<SettingRef> best;
    const auto rank = [](SettingRef r) { return std::pair(setting(r.id).sendOrder, r.item); };
    for (const SettingRef r : refs) {
      if (setting(r.id).deviceType != deviceType) continue;
      if (!best || rank(r) < rank(*best)) best = r;
    }
    return best;
  }
  bool operator==(const PendingChanges&) const = default;
};

// The captions ZSourceTxtLabel and ZConfigLabel of the configuration dialog:
// the code of the first of its changes that waits ("0": none). The labels'
// code is the input's number, the other settings' their channel, ten more on
// the zone's wall remote.
inline std::string dialogCode(const PendingChanges& p, bool labels) {
  std::optional<SettingRef> first;
  const auto rank = [](SettingRef r) { return std::pair(setting(r.id).sendOrder, r.item); };
  for (const SettingRef r : p.refs) {
    const Setting& s = setting(r.id);
    if (s.changes != Changes::Dialog || (s.map == ControlMap::Entry) != labels) continue;
    if (!first || rank(r) < rank(*first)) first = r;
  }
  if (!first) return "0";
  const Setting& s = setting(first->id);
  return std::to_string((s.queryChannel(first->item) - '0') +
                        (s.type == DeviceType::WallRemote ? 10 : 0));
}
inline std::string sourceLabelCode(const PendingChanges& p) {
  return dialogCode(p, true);
}
inline std::string configCode(const PendingChanges& p) {
  return dialogCode(p, false);
}

}  // namespace mlink
