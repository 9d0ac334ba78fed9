#pragma once

#include <QLabel>

namespace mlink::ui {

// A one-line label that takes the width its layout gives it and ends a text
// too long for it with "...": the window keeps its size whatever the text,
// and the whole text is in the tool tip.
class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mlink::ui
