#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mlink {

// The JSON files this program reads (installation files, scenarios) come
// from people, other programs and damaged disks. Their reading never throws,
// takes time in step with the text's length (also for an object with
// hundreds of thousands of keys), and refuses what the program could not
// handle safely afterwards: nesting deeper than this (copying, comparing and
// writing a document recurse once per level) and numbers beyond a double.
inline constexpr int kMaxJsonNesting = 64;

// Where and why a text is not a document the program takes.
struct JsonProblem {
  std::size_t line = 1;    // from 1
  std::size_t column = 1;  // from 1, counted in bytes
  std::string what;        // "not valid JSON", "the number 1e400 is too large", ...
  bool cutOff = false;     // the text ended inside the document

  // "not valid JSON (line 3, column 14)".
  std::string text() const;
};

template <class Json>
struct JsonRead {
  std::optional<Json> document;
  JsonProblem problem;  // when there is no document
};

// Parses a whole text as one JSON document. An object that names a key
// twice keeps the last value, in the place of the first, as the library's
// own parser does.
template <class Json>
JsonRead<Json> readJsonText(std::string_view text, int maxNesting = kMaxJsonNesting);

extern template JsonRead<nlohmann::json> readJsonText(std::string_view, int);
extern template JsonRead<nlohmann::ordered_json> readJsonText(std::string_view, int);

// Appends a member to an object without looking for the key first: the
// caller knows it is new. An ordered object finds a key by walking its
// members, so filling one key by key through operator[] takes time in the
// square of its size.
void appendMember(nlohmann::ordered_json& object, const std::string& key,
                  nlohmann::ordered_json value);

}  // namespace mlink
