/*
 * Puts a two-character status code on a status box: both characters together are the key of the
 * text, the first alone picks the colour, so codes sharing it share a colour.
 */
#include "control/status_display.h"

#include <string>

#include "bus/log.h"

namespace mlink {

std::optional<Rgb> statusColour(char first) {
  switch (first) {
    case '0':
      return Rgb{0, 255, 0};
    case '1':
      return Rgb{0, 255, 255};
    case '2':
      return Rgb{255, 255, 0};
    case '3':
      return Rgb{255, 0, 0};
    default:
      return std::nullopt;
  }
}

void showStatusCode(StatusBox& box, const KeyValueList& stateTexts, char first, char second) {
  box.text = stateTexts.lookup(std::string{first, second});
  if (const std::optional<Rgb> colour = statusColour(first)) box.colour = colour;
}

}  // namespace mlink
