/*
 * Builds CSV text field by field: csvField disarms a formula start, then quotes where needed, and
 * csvLine joins the results.
 */
#include "devices/csv_text.h"

#include <cctype>

namespace mlink {
namespace {

// A decimal number with an optional sign, fraction and exponent.
bool plainNumber(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    return i > from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool any = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    any = digits() || any;
  }
  if (!any) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // Leftover characters mean more than a number: "-3+2" stops at the second sign and so counts as
  // a formula.
  return i == t.size();
}

bool startsAFormula(std::string_view t) {
  if (t.empty()) return false;
  switch (t.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return !plainNumber(t);
    default:
      return false;
  }
}

}  // namespace

std::string csvField(std::string_view text) {
  std::string field;
  // The ' goes in before the quoting test and so ends up inside the quotes: =A1,B1 becomes
  // "'=A1,B1".
  if (startsAFormula(text)) field += '\'';
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string csvLine(std::initializer_list<std::string_view> fields) {
  std::string line;
  // An empty first field leaves the line empty yet still needs a comma after it, so a flag tells.
  bool first = true;
  for (const std::string_view f : fields) {
    if (!first) line += ',';
    first = false;
    line += csvField(f);
  }
  return line;
}

}  // namespace mlink
