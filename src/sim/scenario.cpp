/*
 * Turns JSON scenario text into a Scenario, or into one error line that names the source, the
 * field and the problem. parseScenario parses the text, then walks the document with one Fields
 * object per JSON object; the section readers open further Fields for nested objects, and these
 * share one error string. The first fault therefore silences the reads that follow it, and the
 * partly filled Scenario is dropped at the end. A reader must ask for its keys before it calls
 * finish, which takes a key nobody asked for as unknown. Checks that compare sections run last.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "system/file_io.h"
#include "system/json_text.h"

namespace mlink::sim {
namespace {

using nlohmann::json;

// Ten thousand million does not fit in 32 bits, so a field read with this limit must be 64 bits
// wide. The sum of two such times stays far below the 64-bit limit.
constexpr std::int64_t kMaxTimeMs = 10'000'000'000;  // about four months of bus time
constexpr std::int64_t kMinPeriodMs = 10;            // keeps a typo from flooding the line
// forEach refuses a longer list before it looks at the first entry.
constexpr std::size_t kMaxListLength = 1000;
constexpr std::size_t kMaxBytesLength = 512;
// 1 << 20 is 1,048,576 bytes.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// The index is a single digit from 0 to 8, so '9' is refused.
bool isAddressIndex(char c) {
  return c >= '0' && c <= '8';
}
// Printable ASCII without the two characters that open and close a frame. Bytes of 0x80 and above
// fail whether char is signed (negative, below 0x20) or not (above 0x7E).
bool isFrameCharacter(char c) {
  return c >= 0x20 && c < 0x7F && c != '<' && c != '>';
}

// Reads the fields of one JSON object. The first problem is kept (with the
// path of its field) and every later read does nothing, so a section can be
// read straight through and checked once at its end.
class Fields {
 public:
  // Both the JSON object and the error string are held by reference and must outlive this reader.
  // The string must be empty at the start of a document, since any text in it counts as a fault.
  Fields(const json& object, std::string path, std::string& error)
      : object_(object), path_(std::move(path)), error_(error) {
    if (!object_.is_object()) fail(path_, "must be an object");
  }

  // Answers for the whole document, not just this object: a fault in a nested or sibling section
  // makes it false here too.
  bool ok() const { return error_.empty(); }
  const std::string& path() const { return path_; }

  // At the top level the path is empty, so a key stands alone ("seed"); below it, "timing" and
  // "programMs" give "timing.programMs".
  std::string pathOf(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
  }

  // Only the first fault is stored; later calls change nothing, so callers may report without
  // checking ok() first.
  void fail(const std::string& path, const std::string& problem) {
    if (ok()) error_ = (path.empty() ? std::string("scenario") : path) + ": " + problem;
  }

  // The value of a key, or null when it is absent; marks the key as known.
  const json* find(const std::string& key) {
    // Marked before anything else, so that asking for an optional key is enough for finish to
    // accept it.
    known_.insert(key);
    if (!ok() || !object_.is_object()) return nullptr;
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // An absent key leaves `out` as it was, which is how the defaults in the config structs survive.
  template <class T>
  void integer(const std::string& key, T& out, std::int64_t min, std::int64_t max) {
    if (const json* v = find(key)) integerValue(*v, pathOf(key), out, min, max);
  }

  // Takes the value directly, so that list entries and fields with several accepted forms get the
  // same range check. `out` is written only on success. The caller's min and max must fit in T,
  // because the final cast does not check.
  template <class T>
  void integerValue(const json& v, const std::string& path, T& out, std::int64_t min,
                    std::int64_t max) {
    if (!ok()) return;
    if (!v.is_number_integer()) {
      fail(path,
           "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return;
    }
    std::int64_t n = 0;
    // The JSON library keeps non-negative numbers as unsigned. One above the signed 64-bit maximum
    // is clamped to that maximum instead of wrapping to a negative value; it then fails any
    // smaller `max`, and the message still shows the number as written, through dump().
    if (v.is_number_unsigned()) {
      const std::uint64_t u = v.get<std::uint64_t>();
      n = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
              ? std::numeric_limits<std::int64_t>::max()
              : static_cast<std::int64_t>(u);
    } else {
      n = v.get<std::int64_t>();
    }
    if (n < min || n > max) {
      fail(path, "must be from " + std::to_string(min) + " to " + std::to_string(max) + " (is " +
                     v.dump() + ")");
      return;
    }
    out = static_cast<T>(n);
  }

  void boolean(const std::string& key, bool& out) {
    const json* v = find(key);
    if (!v) return;
    // Strict about the type: 1 and "true" in quotes are refused, not converted.
    if (!v->is_boolean()) return fail(pathOf(key), "must be true or false");
    out = v->get<bool>();
  }

  void text(const std::string& key, std::string& out) {
    const json* v = find(key);
    if (!v) return;
    if (!v->is_string()) return fail(pathOf(key), "must be a text in quotes");
    out = v->get<std::string>();
  }

  // Bytes as a list of numbers 0..255 or as a text of hexadecimal pairs ("7E 0A").
  void bytes(const std::string& key, std::vector<std::uint8_t>& out, std::size_t minLength,
             std::size_t maxLength) {
    const json* v = find(key);
    if (!v) return;
    const std::string p = pathOf(key);
    std::vector<std::uint8_t> result;
    if (v->is_array()) {
      // Reading stops one entry past the limit, which is enough for the length check below to
      // refuse the list. With a limit of 64, a list of 500 numbers is left after 65.
      for (std::size_t i = 0; i < v->size() && ok() && result.size() <= maxLength; ++i) {
        std::uint8_t b = 0;
        integerValue((*v)[i], p + "[" + std::to_string(i) + "]", b, 0, 255);
        result.push_back(b);
      }
    } else if (v->is_string()) {
      std::istringstream in(v->get<std::string>());
      std::string token;
      while (in >> token && result.size() <= maxLength) {
        // One digit is enough, so "7 0A" gives 7 and 10, but "7E0A" without a space is refused as
        // too long. The digit check must come before std::stoul, which would throw on text that is
        // no number.
        if (token.size() > 2 ||
            token.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          return fail(p,
                      "\"" + token + "\" is not a hexadecimal byte (write bytes as \"7E 0A 00\")");
        }
        result.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
      }
    } else {
      return fail(p, "must be bytes: a text such as \"7E 0A 00\" or a list of numbers 0..255");
    }
    // A list entry that failed was still pushed as 0, so the result must not be measured or stored
    // after a fault.
    if (!ok()) return;
    if (result.size() < minLength || result.size() > maxLength) {
      const std::string count =
          minLength == maxLength ? std::to_string(minLength)
                                 : std::to_string(minLength) + " to " + std::to_string(maxLength);
      return fail(p, "must hold " + count + " bytes");
    }
    out = std::move(result);
  }

  // Reports the first key that no reader asked for: mostly a misspelt field.
  void finish() {
    // A fault found earlier may have cut the reading short, and keys not yet asked for would then
    // look unknown.
    if (!ok() || !object_.is_object()) return;
    // The library's default object type keeps its keys sorted, so the key reported is the first by
    // name, not by place in the file.
    for (const auto& item : object_.items()) {
      if (!known_.contains(item.key())) return fail(pathOf(item.key()), "unknown field");
    }
  }

 private:
  const json& object_;
  std::string path_;
  std::string& error_;
  std::set<std::string> known_;
};

// An array field: calls `each(element, path)` for every element.
template <class F>
void forEach(Fields& f, const std::string& key, F each) {
  // An absent list is no fault: `each` is not called and the target keeps what it had.
  const json* v = f.find(key);
  if (!v) return;
  const std::string p = f.pathOf(key);
  if (!v->is_array()) return f.fail(p, "must be a list [ ... ]");
  if (v->size() > kMaxListLength)
    return f.fail(p, "must hold at most " + std::to_string(kMaxListLength) + " entries");
  // Nested readers share the error string, so a fault inside `each` also ends this loop.
  for (std::size_t i = 0; i < v->size() && f.ok(); ++i)
    each((*v)[i], p + "[" + std::to_string(i) + "]");
}

// Reads exactly `length` numbers into the front of the array; `length` must not exceed N. Entries
// from `length` on keep their defaults: with 2 of 4 amplifier channels, out[2] and out[3] are not
// touched.
template <std::size_t N>
void intArray(Fields& f, const std::string& key, std::array<int, N>& out, std::size_t length,
              int min, int max) {
  const json* v = f.find(key);
  if (!v) return;
  const std::string p = f.pathOf(key);
  if (!v->is_array() || v->size() != length) {
    return f.fail(p, "must be a list of " + std::to_string(length) + " numbers");
  }
  for (std::size_t i = 0; i < length && f.ok(); ++i) {
    f.integerValue((*v)[i], p + "[" + std::to_string(i) + "]", out[i], min, max);
  }
}

void statusCode(Fields& f, std::string& out) {
  // Works on a copy, so a bad text never reaches `out`; without the field, the default goes
  // through the same check and is written back.
  std::string s = out;
  f.text("status", s);
  if (!f.ok()) return;
  if (s.size() != 2 || !isFrameCharacter(s[0]) || !isFrameCharacter(s[1])) {
    return f.fail(f.pathOf("status"), "must be two characters, such as \"00\" (no < or >)");
  }
  out = s;
}

// Splits "Z0" into 'Z' and '0'. The type character is not checked here, so "X0" passes; readDevice
// refuses unknown types itself. On failure neither output is written.
bool parseAddress(const std::string& s, char& type, char& index) {
  if (s.size() != 2 || !isAddressIndex(s[1])) return false;
  type = s[0];
  index = s[1];
  return true;
}

void periodic(Fields& f, std::int64_t& atMs, std::int64_t& everyMs) {
  f.integer("atMs", atMs, 0, kMaxTimeMs);
  f.integer("everyMs", everyMs, 0, kMaxTimeMs);
  // A period of 1 to 9 ms is refused, while 0 stays allowed because it means the event happens
  // once.
  if (f.ok() && everyMs != 0 && everyMs < kMinPeriodMs) {
    f.fail(f.pathOf("everyMs"), "must be 0 (once) or at least " + std::to_string(kMinPeriodMs));
  }
}

// Checks only the shape. In "<Z0.R0,LA-12>" the marks sit at 0, 3, 6, 9 and 12.
bool validFrame(const std::string& s) {
  if (s.size() != 13 || s[0] != '<' || s[12] != '>') return false;
  if (s[3] != '.' || s[6] != ',' || s[9] != '-') return false;
  // The marks inside the frame pass this test too; what it keeps out is a second < or >, which
  // would open or end a frame in the middle.
  for (std::size_t i = 1; i < 12; ++i) {
    if (!isFrameCharacter(s[i])) return false;
  }
  return true;
}

// Serves two loaders: the one of the device to be updated, which must name its product id, and the
// packet interface's own, which comes with a default.
void readLoader(const json& v, const std::string& path, LoaderConfig& out, bool needsProductId,
                std::string& error) {
  Fields f(v, path, error);
  // Tested on the JSON itself, because after the read a missing id could not be told from a given
  // 0.
  if (needsProductId && f.ok() && v.is_object() && !v.contains("productId")) {
    f.fail(f.pathOf("productId"), "is missing (the byte the loader announces)");
  }
  f.integer("productId", out.productId, 0, 255);
  if (const json* ps = f.find("pageSize")) {
    if (ps->is_string() && ps->get<std::string>() == "auto") {
      // No size means that a record ends when the line goes quiet. A given 0 is different: it is
      // stored as a size.
      out.pageSize.reset();
    } else {
      std::uint8_t size = 0;
      f.integerValue(*ps, f.pathOf("pageSize"), size, 0, 253);
      if (f.ok()) out.pageSize = size;
    }
  }
  f.boolean("verifyRecords", out.verifyRecords);
  f.bytes("announcePrefix", out.announcePrefix, 0, 64);
  // One field with two kinds of value: a word picks the mode, while a number such as 5000 picks At
  // and is also the time.
  if (const json* p = f.find("powerOn")) {
    const std::string pp = f.pathOf("powerOn");
    if (p->is_string() && p->get<std::string>() == "update") {
      out.powerOn = LoaderPowerOn::Update;
    } else if (p->is_string() && p->get<std::string>() == "start") {
      out.powerOn = LoaderPowerOn::Start;
    } else if (p->is_number_integer()) {
      out.powerOn = LoaderPowerOn::At;
      f.integerValue(*p, pp, out.powerOnAtMs, 0, kMaxTimeMs);
    } else {
      f.fail(pp, "must be \"update\", \"start\" or a time in ms");
    }
  }
  f.integer("powerOnDelayMs", out.powerOnDelayMs, 0, 600'000);
  f.integer("repeatMs", out.repeatMs, 0, 600'000);
  if (f.ok() && out.repeatMs != 0 && out.repeatMs < kMinPeriodMs) {
    f.fail(f.pathOf("repeatMs"), "must be 0 (once) or at least " + std::to_string(kMinPeriodMs));
  }
  f.integer("exitIdleMs", out.exitIdleMs, 1, 600'000);
  f.boolean("silent", out.silent);
  f.text("device", out.device);
  forEach(f, "faults", [&](const json& item, const std::string& p) {
    Fields ff(item, p, error);
    LoaderFault fault;
    ff.integer("page", fault.page, 0, 254);
    ff.integer("attempt", fault.attempt, 1, 1000);
    // The status has no default: leaving it out is a fault, and "silent" must be written to get a
    // fault without an answer.
    if (const json* s = ff.find("status")) {
      if (s->is_string() && s->get<std::string>() == "silent") {
        fault.status.reset();
      } else {
        std::uint8_t status = 0;
        ff.integerValue(*s, ff.pathOf("status"), status, 0, 255);
        fault.status = status;
      }
    } else {
      ff.fail(ff.pathOf("status"), "is missing (a status byte 0..255, or \"silent\")");
    }
    ff.finish();
    // Pushed even when a field was bad; that does no harm, since parseScenario returns no scenario
    // after a fault.
    out.faults.push_back(fault);
  });
  f.finish();
}

void readInterface(const json& v, const std::string& path, InterfaceConfig& out,
                   std::string& error) {
  Fields f(v, path, error);
  // Starts from the type already in `out`, so a missing "kind" passes the checks below and keeps
  // it.
  std::string kind = out.type == InterfaceType::Packet ? "packet" : "direct";
  f.text("kind", kind);
  if (f.ok()) {
    if (kind == "packet") {
      out.type = InterfaceType::Packet;
    } else if (kind == "direct") {
      out.type = InterfaceType::Direct;
    } else {
      f.fail(f.pathOf("kind"), "must be \"packet\" or \"direct\"");
    }
  }
  // The default goes in and, without the field, comes back unchanged. The length of exactly 5
  // matches the array, so the copy below cannot run past its end.
  std::vector<std::uint8_t> serial(out.serial.begin(), out.serial.end());
  f.bytes("serial", serial, 5, 5);
  if (f.ok()) std::copy(serial.begin(), serial.end(), out.serial.begin());
  if (const json* m = f.find("mark")) {
    // size() counts bytes, so a character that takes more than one byte in UTF-8 is refused here.
    // "A" and 65 give the same mark.
    if (m->is_string() && m->get<std::string>().size() == 1) {
      out.mark = static_cast<std::uint8_t>(m->get<std::string>()[0]);
    } else if (m->is_number_integer()) {
      f.integerValue(*m, f.pathOf("mark"), out.mark, 0, 255);
    } else {
      f.fail(f.pathOf("mark"),
             "must be one character (\"A\" for a compatible interface) or a byte 0..255");
    }
  }
  if (const json* l = f.find("loader"))
    readLoader(*l, f.pathOf("loader"), out.loader, false, error);
  if (const json* late = f.find("lateIdentify")) {
    Fields l(*late, f.pathOf("lateIdentify"), error);
    l.integer("first", out.lateIdentify.first, 1, 1'000'000);
    l.integer("count", out.lateIdentify.count, 1, 1'000'000);
    l.integer("delayMs", out.lateIdentify.delayMs, 0, 10'000);
    l.finish();
  }
  f.finish();
}

// Reads from the device's own Fields, so these keys sit beside "address" in the JSON and
// readDevice calls finish for them.
void readSourceController(Fields& f, SourceControllerConfig& out, std::string& error) {
  statusCode(f, out.status);
  f.integer("source", out.source, 0, 7);
  f.integer("level", out.level, 0, 33);
  f.boolean("muted", out.muted);
  f.integer("mic", out.mic, 0, 33);
  f.integer("pgm", out.pgm, 0, 33);
  intArray(f, "labels", out.labels, 5, 0, 32);
  f.integer("backlight", out.backlight, 5, 60);
  f.integer("ir", out.ir, 0, 1);
  f.integer("paging", out.paging, 0, 1);
  if (const json* r = f.find("remote")) {
    // Four forms: null or false removes the remote, true gives one with default values, and an
    // object gives one with the fields it names changed. Without the key the default remote stays.
    if (r->is_null() || (r->is_boolean() && !r->get<bool>())) {
      out.remote.reset();
    } else if (r->is_boolean()) {
      out.remote = RemoteConfig{};
    } else {
      RemoteConfig remote;
      Fields rf(*r, f.pathOf("remote"), error);
      rf.integer("backlight", remote.backlight, 5, 60);
      rf.integer("ir", remote.ir, 0, 1);
      rf.finish();
      out.remote = remote;
    }
  }
}

// The channel count must be read first: it sets the length of both lists below and the highest
// channel that heating may name.
void readAmplifier(Fields& f, AmplifierConfig& out, std::string& error) {
  statusCode(f, out.status);
  f.integer("channels", out.channels, 2, 4);
  // The range lets 3 through, so it is refused here.
  if (f.ok() && out.channels != 2 && out.channels != 4) {
    return f.fail(f.pathOf("channels"), "must be 2 or 4");
  }
  intArray(f, "levels", out.levels, static_cast<std::size_t>(out.channels), 0, 33);
  intArray(f, "temperatures", out.temperatures, static_cast<std::size_t>(out.channels), 0, 99);
  f.boolean("drift", out.drift);
  if (const json* h = f.find("heating")) {
    Heating heating;
    Fields hf(*h, f.pathOf("heating"), error);
    hf.integer("atMs", heating.atMs, 0, kMaxTimeMs);
    hf.integer("degreesPerMinute", heating.degreesPerMinute, 0, 99);
    forEach(hf, "channels", [&](const json& item, const std::string& p) {
      int c = 0;
      // Channels count from 1 here, so with 2 channels the values 1 and 2 are accepted.
      hf.integerValue(item, p, c, 1, out.channels);
      heating.channels.push_back(c);
    });
    hf.finish();
    out.heating = heating;
  }
}

// The address comes first because its type letter decides which other fields are known.
void readDevice(const json& v, const std::string& path, DeviceConfig& out, std::string& error) {
  Fields f(v, path, error);
  std::string address;
  f.text("address", address);
  if (!f.ok()) return;
  if (address.empty())
    return f.fail(f.pathOf("address"), "is missing (such as \"Z0\", \"A1\", \"S5\")");
  if (!parseAddress(address, out.type, out.index)) {
    return f.fail(f.pathOf("address"),
                  "\"" + address + "\" is not a type letter and an index 0..8");
  }
  // The accepted range starts at 0, so -1 can only mean that the field is absent. A given 0 is
  // stored and differs from no delay at all.
  std::int64_t delay = -1;
  f.integer("answerDelayMs", delay, 0, 60'000);
  if (delay >= 0) out.answerDelayMs = delay;
  if (const json* l = f.find("lateAnswers")) {
    LateAnswers late;
    Fields lf(*l, f.pathOf("lateAnswers"), error);
    if (lf.ok() && !l->contains("delayMs")) {
      lf.fail(lf.pathOf("delayMs"), "is missing (how late, in ms)");
    }
    lf.integer("delayMs", late.delayMs, 0, 60'000);
    lf.integer("every", late.every, 1, 1'000'000);
    // Must stand between the two reads, since the default for "first" is the value of "every".
    // With every 5 alone, answers 5, 10 and 15 are late; with first 2 as well, answers 2, 7 and
    // 12.
    late.first = late.every;
    lf.integer("first", late.first, 1, 1'000'000);
    lf.text("parameters", late.parameters);
    lf.finish();
    out.lateAnswers = late;
  }
  f.text("refuses", out.refuses);
  // Assigning the settings also sets which variant alternative is held, so it matches the type
  // letter.
  switch (out.type) {
    case 'Z': {
      SourceControllerConfig z;
      readSourceController(f, z, error);
      out.settings = z;
      break;
    }
    case 'A': {
      AmplifierConfig a;
      readAmplifier(f, a, error);
      out.settings = a;
      break;
    }
    case 'S': {
      SequencerConfig s;
      statusCode(f, s.status);
      out.settings = s;
      break;
    }
    case 'R':
      return f.fail(f.pathOf("address"),
                    "a wall remote belongs to its source controller: give it as \"remote\" of Z" +
                        std::string(1, out.index));
    default:
      return f.fail(f.pathOf("address"), "the type must be Z, A or S");
  }
  // Has to follow the switch, when the fields of this type are marked as known; "channels" on a
  // source controller is then reported as unknown.
  f.finish();
}

void readReport(const json& v, const std::string& path, ReportConfig& out, std::string& error) {
  Fields f(v, path, error);
  // Looks for the keys and not at the values, since an absent atMs and a given 0 both read as 0.
  // With insideRate 0.2, a given "atMs": 0 keeps the report timed, and no time at all makes it
  // untimed.
  const bool timeGiven = v.is_object() && (v.contains("atMs") || v.contains("everyMs"));
  periodic(f, out.atMs, out.everyMs);
  if (const json* r = f.find("insideRate")) {
    // is_number takes whole numbers as well, so 0 and 1 need no decimal point.
    if (!r->is_number() || r->get<double>() < 0 || r->get<double>() > 1) {
      f.fail(f.pathOf("insideRate"), "must be a number from 0 to 1 (the chance per exchange)");
    } else {
      out.insideRate = r->get<double>();
    }
  }
  f.text("insideOf", out.insideOf);
  std::string at = "either";
  f.text("insideAt", at);
  if (at == "either") {
    out.insideAt = InsideAt::Either;
  } else if (at == "request") {
    out.insideAt = InsideAt::Request;
  } else if (at == "answer") {
    out.insideAt = InsideAt::Answer;
  } else {
    f.fail(f.pathOf("insideAt"), "must be \"request\", \"answer\" or \"either\"");
  }
  char insideType = 0;
  char insideIndex = 0;
  // Empty is allowed and stands for exchanges with any device.
  if (f.ok() && !out.insideOf.empty() && !parseAddress(out.insideOf, insideType, insideIndex)) {
    f.fail(f.pathOf("insideOf"), "\"" + out.insideOf + "\" is not an address such as \"Z0\"");
  }
  // A report that lands inside exchanges needs no time of its own.
  out.timed = timeGiven || out.insideRate == 0;
  std::string one;
  f.text("frame", one);
  // "frame" and "frames" may be given together; the single one then comes first in the turn.
  if (!one.empty()) out.frames.push_back(one);
  forEach(f, "frames", [&](const json& item, const std::string& p) {
    if (!item.is_string()) return f.fail(p, "must be a frame text such as \"<Z0.R0,LA-12>\"");
    out.frames.push_back(item.get<std::string>());
  });
  f.boolean("answered", out.answered);
  if (!f.ok()) return;
  if (out.frames.empty())
    return f.fail(f.pathOf("frame"), "is missing (give \"frame\" or \"frames\")");
  for (const std::string& frame : out.frames) {
    if (!validFrame(frame)) {
      return f.fail(
          f.pathOf(one.empty() ? "frames" : "frame"),
          "\"" + frame + "\" is not a bus frame of 13 characters such as \"<Z0.R0,LA-12>\"");
    }
  }
  f.finish();
}

void readLineFaults(const json& v, const std::string& path, LineFaults& out, std::string& error) {
  Fields f(v, path, error);
  forEach(f, "noise", [&](const json& item, const std::string& p) {
    Fields nf(item, p, error);
    NoiseConfig noise;
    periodic(nf, noise.atMs, noise.everyMs);
    nf.bytes("bytes", noise.bytes, 1, kMaxBytesLength);
    // The minimum length in bytes() applies only to a field that is there, so an absent one is
    // caught here.
    if (nf.ok() && noise.bytes.empty()) nf.fail(nf.pathOf("bytes"), "is missing");
    nf.finish();
    out.noise.push_back(std::move(noise));
  });
  forEach(f, "answers", [&](const json& item, const std::string& p) {
    Fields af(item, p, error);
    AnswerFault fault;
    // Has no default: without "fault" the kind stays empty and ends in the last branch as an
    // error.
    std::string kind;
    af.text("fault", kind);
    if (kind == "drop") {
      fault.kind = AnswerFaultKind::Drop;
    } else if (kind == "garble") {
      fault.kind = AnswerFaultKind::Garble;
    } else if (kind == "cut") {
      fault.kind = AnswerFaultKind::Cut;
    } else {
      af.fail(af.pathOf("fault"), "must be \"drop\", \"garble\" or \"cut\"");
    }
    af.text("device", fault.device);
    char type = 0;
    char index = 0;
    if (af.ok() && !fault.device.empty() && !parseAddress(fault.device, type, index)) {
      af.fail(af.pathOf("device"), "\"" + fault.device + "\" is not an address such as \"Z0\"");
    }
    std::string parameter;
    af.text("parameter", parameter);
    if (af.ok() && parameter.size() > 1) af.fail(af.pathOf("parameter"), "must be one letter");
    // Without a letter the parameter stays 0, which stands for any.
    if (parameter.size() == 1) fault.parameter = parameter[0];
    af.integer("first", fault.first, 1, 1'000'000);
    af.integer("count", fault.count, 0, 1'000'000);
    // 12 is one less than the 13 characters of a bus frame, so a cut frame loses at least its end
    // mark.
    af.integer("keep", fault.keep, 0, 12);
    af.finish();
    out.answers.push_back(std::move(fault));
  });
  // As with the answer delay, -1 marks an absent field; a given 0 is a real time, the moment the
  // bus is switched on.
  std::int64_t unplug = -1;
  f.integer("unplugAtMs", unplug, 0, kMaxTimeMs);
  if (unplug >= 0) out.unplugAtMs = unplug;
  forEach(f, "away", [&](const json& item, const std::string& p) {
    Fields af(item, p, error);
    AwayTime away;
    af.text("device", away.device);
    char type = 0;
    char index = 0;
    // Unlike the answer faults above, an empty device is refused: an away time must name one.
    if (af.ok() && !parseAddress(away.device, type, index)) {
      af.fail(af.pathOf("device"), "\"" + away.device + "\" is not an address such as \"Z0\"");
    }
    af.integer("atMs", away.atMs, 0, kMaxTimeMs);
    af.integer("forMs", away.forMs, 1, kMaxTimeMs);
    af.finish();
    out.away.push_back(away);
  });
  std::int64_t afterFrames = -1;
  f.integer("unplugAfterFrames", afterFrames, 0, 1'000'000);
  if (afterFrames >= 0) out.unplugAfterFrames = afterFrames;
  f.finish();
}

// Needs the whole scenario, so it runs after the sections are read. It uses `f` only to report,
// and gives full paths itself.
void checkConsistency(Fields& f, Scenario& s) {
  std::set<std::string> addresses;
  for (std::size_t i = 0; i < s.devices.size() && f.ok(); ++i) {
    const std::string address{s.devices[i].type, s.devices[i].index};
    // insert tells whether the address was new. With Z0 at places 0 and 2 the error names
    // devices[2], the later one; places match the JSON list because each entry adds one device.
    if (!addresses.insert(address).second) {
      f.fail("devices[" + std::to_string(i) + "].address", address + " is on the bus twice");
    }
  }
  if (f.ok() && s.loader && !s.loader->device.empty() && !addresses.contains(s.loader->device)) {
    f.fail("loader.device", "\"" + s.loader->device + "\" is not one of the devices");
  }
}

}  // namespace

std::optional<Scenario> parseScenario(const std::string& text, const std::string& source,
                                      std::string& error) {
  // Leaves `error` empty on success, whatever an earlier call wrote there.
  error.clear();
  // A number beyond a double (1e400) or nesting without end is refused with
  // its place, like any other fault of the text.
  JsonRead<json> read = readJsonText<json>(text);
  if (!read.document) {
    error = source + ": " + read.problem.text();
    return std::nullopt;
  }
  const json& root = *read.document;

  Scenario s;
  // Kept apart from `error` so that it starts empty, as Fields requires, and gets the source name
  // in front only once.
  std::string problem;
  {
    Fields f(root, "", problem);
    f.text("name", s.name);
    f.text("description", s.description);
    if (const json* i = f.find("interface")) readInterface(*i, "interface", s.interface, problem);
    forEach(f, "devices", [&](const json& item, const std::string& p) {
      DeviceConfig d;
      readDevice(item, p, d, problem);
      s.devices.push_back(std::move(d));
    });
    forEach(f, "reports", [&](const json& item, const std::string& p) {
      ReportConfig r;
      readReport(item, p, r, problem);
      s.reports.push_back(std::move(r));
    });
    if (const json* l = f.find("loader")) {
      LoaderConfig loader;
      readLoader(*l, "loader", loader, true, problem);
      s.loader = std::move(loader);
    }
    if (const json* lf = f.find("lineFaults"))
      readLineFaults(*lf, "lineFaults", s.lineFaults, problem);
    if (const json* t = f.find("timing")) {
      Fields tf(*t, "timing", problem);
      tf.integer("answerDelayMs", s.timing.answerDelayMs, 0, 10'000);
      tf.integer("programMs", s.timing.programMs, 0, 60'000);
      tf.finish();
    }
    // The upper limit is the largest 32-bit unsigned value, the type of the seed.
    f.integer("seed", s.seed, 0, 4'294'967'295);
    f.finish();
    checkConsistency(f, s);
  }
  // The one place where a fault in any section turns into a refusal; the readers themselves return
  // nothing.
  if (!problem.empty()) {
    error = source + ": " + problem;
    return std::nullopt;
  }
  return s;
}

std::optional<Scenario> loadScenarioFile(const std::string& path, std::string& error) {
  // A FIFO or a device given as the scenario is refused, never waited on.
  const FileContent content = readRegularFile(path, kMaxFileBytes);
  if (content.status != ReadStatus::Ok) {
    // The missing file gets the system's text for ENOENT; other failures bring their own text in
    // content.error.
    error = path + ": cannot read the scenario file (" +
            (content.status == ReadStatus::Missing ? std::strerror(ENOENT) : content.error) + ")";
    return std::nullopt;
  }
  // The path serves as the source, so faults inside the file are reported with its name as well.
  return parseScenario(std::string(content.bytes.begin(), content.bytes.end()), path, error);
}

}  // namespace mlink::sim
