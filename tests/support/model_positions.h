// Every item of a setting's control at once, as a test sets a model up.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "control/main_window_model.h"

namespace mlink::test {

inline void setPositions(MainWindowModel& model, SettingId id,
                         std::initializer_list<int> positions) {
  std::size_t item = 0;
  for (const int p : positions) model.setPosition({id, item++}, p);
}

}  // namespace mlink::test
