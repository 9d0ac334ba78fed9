#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mlink {

// The program's one CSV writer: the history's export (`mlink history
// --csv`), the Installation view's Export CSV and the bus monitor's export.
// Every one of them is meant for a spreadsheet.

// One field: quoted as RFC 4180 asks when it holds a comma, a quote or a
// line break (a quote inside is doubled). A field that a spreadsheet would
// take for a formula (beginning with =, +, -, @, a tab or a carriage
// return) gets a ' in front, unless it is a plain number such as -3 or
// +0.5, which no spreadsheet runs.
std::string csvField(std::string_view text);

// Fields joined by commas, each as csvField; without a line end.
std::string csvLine(std::initializer_list<std::string_view> fields);

}  // namespace mlink
