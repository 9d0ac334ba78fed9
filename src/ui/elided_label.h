#pragma once

#include <QLabel>
#include <QStringList>

namespace mlink::ui {

// A label that takes the width its layout gives it: a text too long for one
// line goes on to a second, broken between words, and only a text too long
// for both ends with "...". The window keeps its size whatever the text, and
// the whole text is in the tool tip.
class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  // The lines it shows at its width now; whether a part of the text is left
  // out of them.
  QStringList shownLines() const;
  bool isCut() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mlink::ui
