#include "system/json_text.h"

#include <exception>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mlink {
namespace {

// The library's parse error for a number that does not fit a double.
constexpr int kNumberOverflow = 406;

JsonProblem problemAt(std::string_view text, std::size_t byte, std::string what) {
  JsonProblem p;
  p.what = std::move(what);
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

// The byte that opens the first object or list nested deeper than `limit`.
// Only asked after the parser stopped there, so the text up to it is valid
// JSON and every bracket outside a string is structure.
std::size_t tooDeepAt(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return text.size();
}

template <class Json>
constexpr bool kOrdered = requires {
  typename Json::object_t::Container;
};

// Builds the document from the parser's events, as the library's own builder
// does, except that an ordered object finds a repeated key through an index
// instead of walking its members, and nesting stops at the limit.
template <class Json>
class DocumentBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit DocumentBuilder(int maxNesting) : maxNesting_(maxNesting) {}

  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool value) { return put(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) { return put(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value)) != nullptr; }
  bool string(string_t& value) { return put(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Level& level = levels_.back();
    auto& members = level.container->template get_ref<typename Json::object_t&>();
    if constexpr (kOrdered<Json>) {
      auto& list = static_cast<typename Json::object_t::Container&>(members);
      const auto [at, added] = level.keys.try_emplace(name, list.size());
      if (added) list.emplace_back(std::move(name), Json());
      level.slot = &list[at->second].second;
    } else {
      level.slot = &members[std::move(name)];
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) {
    failedAt_ = position;
    overflow_ = error.id == kNumberOverflow;
    token_ = token;
    return false;
  }

  Json& root() { return root_; }
  bool tooDeep() const { return tooDeep_; }
  bool overflow() const { return overflow_; }
  std::size_t failedAt() const { return failedAt_; }
  const std::string& token() const { return token_; }

 private:
  struct Level {
    Json* container;
    Json* slot = nullptr;  // an object's member whose value comes next
    std::unordered_map<std::string, std::size_t> keys;
  };

  // Places a value where the document expects the next one and returns it.
  Json* put(Json value) {
    if (levels_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Level& level = levels_.back();
    if (level.container->is_array()) {
      auto& items = level.container->template get_ref<typename Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *level.slot = std::move(value);
    return level.slot;
  }

  bool open(Json container) {
    if (static_cast<int>(levels_.size()) >= maxNesting_) {
      tooDeep_ = true;
      return false;
    }
    Json* placed = put(std::move(container));
    levels_.push_back(Level{placed, nullptr, {}});
    return true;
  }

  bool close() {
    levels_.pop_back();
    return true;
  }

  int maxNesting_;
  Json root_;
  std::vector<Level> levels_;
  bool tooDeep_ = false;
  bool overflow_ = false;
  std::size_t failedAt_ = 0;
  std::string token_;
};

}  // namespace

std::string JsonProblem::text() const {
  if (cutOff) return what;
  return what + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

template <class Json>
JsonRead<Json> readJsonText(std::string_view text, int maxNesting) {
  JsonRead<Json> read;
  try {
    DocumentBuilder<Json> builder(maxNesting);
    if (Json::sax_parse(text.begin(), text.end(), &builder)) {
      read.document = std::move(builder.root());
      return read;
    }
    if (builder.tooDeep()) {
      read.problem = problemAt(text, tooDeepAt(text, maxNesting),
                               "nested deeper than " + std::to_string(maxNesting) + " levels");
    } else if (builder.overflow()) {
      // The position is the byte after the number.
      read.problem =
          problemAt(text, builder.failedAt() - std::min(builder.failedAt(), builder.token().size()),
                    "the number " + builder.token() + " is too large");
    } else if (builder.failedAt() > text.size()) {
      read.problem.what = "not valid JSON: the text ends before the document does (cut off?)";
      read.problem.cutOff = true;
    } else {
      read.problem =
          problemAt(text, builder.failedAt() - std::min<std::size_t>(builder.failedAt(), 1),
                    "not valid JSON");
    }
  } catch (const std::exception& e) {
    // Only memory can run out here; the text is refused, the program goes on.
    read.document.reset();
    read.problem.what = std::string("cannot be read: ") + e.what();
  }
  return read;
}

template JsonRead<nlohmann::json> readJsonText(std::string_view, int);
template JsonRead<nlohmann::ordered_json> readJsonText(std::string_view, int);

void appendMember(nlohmann::ordered_json& object, const std::string& key,
                  nlohmann::ordered_json value) {
  auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
  static_cast<nlohmann::ordered_json::object_t::Container&>(members).emplace_back(key,
                                                                                  std::move(value));
}

}  // namespace mlink
