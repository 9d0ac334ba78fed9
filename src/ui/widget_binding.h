#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <optional>
#include <string>
#include <vector>

#include "control/panel_models.h"

namespace mlink::ui {

// Copying model values into widgets. Every setter blocks the widget's
// signals, so a value set by the program never looks like a user's change,
// and leaves a widget alone when it already shows the value (so a text box
// the user is typing in keeps its cursor).
void showText(QLineEdit* edit, const std::string& text);
void showStatus(QLineEdit* edit, const StatusBox& status);
void showEntries(QComboBox* combo, const std::vector<std::string>& entries, int index);
void showIndex(QComboBox* combo, int index);
void showChecked(QCheckBox* box, bool checked);
void showPosition(QScrollBar* bar, int position);
void showProgress(QProgressBar* bar, int position, std::optional<int> maximum = std::nullopt);
// Enables or disables a control whose parent is enabled.
void showEnabled(QWidget* widget, bool enabled);
// A text on the bar; an empty text hides it.
void showProgressText(QProgressBar* bar, const std::string& text);

}  // namespace mlink::ui
