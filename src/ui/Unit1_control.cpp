// TForm1's configuration transfer buttons.
#include "ui/Unit1.h"

namespace mlink::ui {

void TForm1::Button6Click() {
  app_->Button6Click();
  refresh();
}

void TForm1::Button7Click() {
  app_->Button7Click();
  refresh();
}

}  // namespace mlink::ui
