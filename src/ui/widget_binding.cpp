/*
 * Copies model values into Qt widgets, comparing first and writing only what differs. This makes
 * the functions cheap to call repeatedly with unchanged values.
 */
#include "ui/widget_binding.h"

#include <QSignalBlocker>

namespace mlink::ui {

void showText(QLineEdit* edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  // setText() would move the cursor to the end, even for an equal text.
  if (edit->text() == value) return;
  const QSignalBlocker block(edit);
  edit->setText(value);
}

void showStatus(QLineEdit* edit, const StatusBox& status) {
  showText(edit, status.text);
  // Without a status colour the box returns to the application's default base colour, which clears
  // an earlier one.
  const QColor wanted = status.colour
                            ? QColor(status.colour->red, status.colour->green, status.colour->blue)
                            : QPalette().color(QPalette::Base);
  if (edit->palette().color(QPalette::Base) == wanted) return;
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, wanted);
  edit->setPalette(palette);
}

void showEnabled(QWidget* widget, bool enabled) {
  if (widget->isEnabled() != enabled) widget->setEnabled(enabled);
}

void showEntries(QComboBox* combo, const std::vector<std::string>& entries, int index) {
  // A different count already means a refill and skips the loop, so the index never runs past
  // entries.
  bool same = combo->count() == static_cast<int>(entries.size());
  for (int i = 0; same && i < combo->count(); ++i) {
    same = combo->itemText(i).toStdString() == entries[static_cast<std::size_t>(i)];
  }
  if (!same) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const std::string& e : entries) combo->addItem(QString::fromStdString(e));
  }
  // This must follow the refill, because clearing and adding items changes the combo's current
  // index.
  showIndex(combo, index);
}

void showIndex(QComboBox* combo, int index) {
  // An index of -1 means no selection in Qt.
  if (combo->currentIndex() == index) return;
  const QSignalBlocker block(combo);
  combo->setCurrentIndex(index);
}

void showChecked(QCheckBox* box, bool checked) {
  if (box->isChecked() == checked) return;
  const QSignalBlocker block(box);
  box->setChecked(checked);
}

void showPosition(QScrollBar* bar, int position) {
  if (bar->value() == position) return;
  const QSignalBlocker block(bar);
  bar->setValue(position);
}

void showProgress(QProgressBar* bar, int position, std::optional<int> maximum) {
  // The maximum goes first because QProgressBar ignores a value outside its range: with a maximum
  // of 100, position 150 would be lost before the maximum rose to 200.
  if (maximum && bar->maximum() != *maximum) bar->setMaximum(*maximum);
  if (bar->value() != position) bar->setValue(position);
}

void showProgressText(QProgressBar* bar, const std::string& text) {
  if (text.empty()) {
    if (bar->isTextVisible()) bar->setTextVisible(false);
    return;
  }
  // Qt replaces %p, %v and %m in a format with the percentage, value and total steps.
  const QString format = QString::fromStdString(text);
  if (bar->format() != format) bar->setFormat(format);
  if (!bar->isTextVisible()) bar->setTextVisible(true);
}

}  // namespace mlink::ui
