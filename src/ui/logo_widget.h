#pragma once

#include <QWidget>

namespace mlink::ui {

// Image1: the product's mark, drawn as vectors so that it stays sharp at any
// scale, and scaled proportionally into whatever room the window gives it.
class LogoWidget final : public QWidget {
  Q_OBJECT

 public:
  explicit LogoWidget(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {121, 25}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mlink::ui
