// What the window shows of a zone's settings against what the zone holds,
// for the Qt tests and the window's soak benchmark: each setting of a zone
// and the control of the main window or the configuration dialog that shows
// it. A control greyed as not read shows nothing of the device.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bus/settings_table.h"
#include "support/bus_truth.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace mlink::test {

struct ShownTally {
  long compared = 0;
  long unread = 0;
  std::vector<std::string> wrong;
};

// The control that shows a zone's setting (item: the label's input).
inline QWidget* zoneControlOf(ui::TForm1& form1, ui::TForm2& form2, const Setting& s,
                              std::size_t item) {
  const auto in = [](QWidget& w, const std::string& name) {
    return w.findChild<QWidget*>(QString::fromStdString(name));
  };
  switch (s.id) {
    case SettingId::Source:
      return in(form1, "ComboBox2");
    case SettingId::Level:
      return in(form1, "ScrollBar1");
    case SettingId::Mute:
      return in(form1, "CheckBox1");
    case SettingId::Mic:
      return in(form1, "ScrollBar2");
    case SettingId::Pgm:
      return in(form1, "ScrollBar7");
    case SettingId::Label:
      return in(form2, "ComboBox" + std::to_string(item + 1));
    case SettingId::Backlight:
      return in(form2, "Edit1");
    case SettingId::Ir:
      return in(form2, "CheckBox1");
    case SettingId::Paging:
      return in(form2, "CheckBox2");
    case SettingId::RemoteBacklight:
      return in(form2, "Edit2");
    case SettingId::RemoteIr:
      return in(form2, "CheckBox3");
    case SettingId::AmpLevel:
      return nullptr;
  }
  return nullptr;
}

// What a control shows as a setting's control position; none while it is
// greyed as not read.
inline std::optional<int> shownPosition(QWidget* w) {
  if (!w || !w->isEnabled()) return std::nullopt;
  if (auto* bar = qobject_cast<QScrollBar*>(w)) return bar->value();
  if (auto* list = qobject_cast<QComboBox*>(w)) return list->currentIndex();
  if (auto* box = qobject_cast<QCheckBox*>(w)) return box->isChecked() ? 1 : 0;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
  }
  return std::nullopt;
}

// Compares every setting the window shows of `zone` ("Z0") with `truth`,
// that zone's entry of mlink-sim's truth file; `when` names the moment in
// a wrong value's line.
inline void compareZoneShown(ui::TForm1& form1, ui::TForm2& form2, const nlohmann::json& truth,
                             const std::string& zone, const std::string& when, ShownTally& t) {
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != DeviceType::SourceController) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      const std::optional<int> shown = shownPosition(zoneControlOf(form1, form2, s, item));
      if (!shown) {
        ++t.unread;
        continue;
      }
      int expected = positionOf(s, trueValue(truth, s, item));
      if (s.isSwitch()) expected = expected != 0 ? 1 : 0;
      ++t.compared;
      if (*shown != expected) {
        t.wrong.push_back(zone + " " + s.cliNameOf(item) + " shows " + std::to_string(*shown) +
                          ", the zone holds " + std::to_string(expected) + " (" + when + ")");
      }
    }
  }
}

}  // namespace mlink::test
