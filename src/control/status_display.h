#pragma once

#include <optional>

#include "control/panel_models.h"
#include "devices/key_value_list.h"

namespace mlink {

// The background a source controller's first status character asks for:
// '0' green, '1' cyan, '2' yellow, '3' red; none for any other character.
std::optional<Rgb> statusColour(char first);

// Shows a two-character status code: its text from the status list (empty
// when the code is not listed) on the colour of its first character, which
// leaves the previous colour when it names none.
void showStatusCode(StatusBox& box, const KeyValueList& stateTexts, char first, char second);

}  // namespace mlink
