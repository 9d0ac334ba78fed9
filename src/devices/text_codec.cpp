/*
 * Converts text between the encodings of a file and the UTF-8 used in memory, and splits, repairs
 * and escapes such text. A byte-order mark picks the decoder, and the encoding found then tells
 * the encoder which mark and units to write. UTF-8 input is read through one decoder that moves on
 * by at least one byte at each call, so the loops over it end on malformed input too. UTF-8 is
 * built by one function, which relies on its callers to pass valid code points.
 */
#include "devices/text_codec.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "link/hex_text.h"

namespace mlink {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 0x80..0x9F. The five bytes that the code page leaves undefined
// map to the C1 control with the same number, as Windows itself decodes them,
// so that such a byte survives a read and a write unchanged.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to four bytes, depending on the size of the code point. U+20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates and values above
// 0x10FFFF are not checked here.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One code point from valid or invalid UTF-8 at `pos`; an invalid sequence
// yields U+FFFD and consumes one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length, used to reject overlong forms: C0 80 decodes
  // to 0, which is below 0x80.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // Checked before the loop so that it never reads past the end. A text that ends in E2 82 gives
  // two U+FFFD, one for the cut-off lead byte and one for the stray byte after it.
  if (pos + length > s.size()) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is read again: C3 41 gives
      // U+FFFD and then "A".
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bit pattern was right, but the value is overlong, beyond the Unicode range or a surrogate,
  // which UTF-8 may not hold.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) appendUtf8(out, nextCodePoint(s, pos));
  return out;
}

std::string decodeUtf16(std::span<const std::uint8_t> bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads the bytes at i and i + 1, so the caller must make sure that both exist.
  const auto unit = [&](std::size_t i) -> char32_t {
    return bigEndian ? (char32_t{bytes[i]} << 8) | bytes[i + 1]
                     : (char32_t{bytes[i + 1]} << 8) | bytes[i];
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // A high surrogate counts only with a low one behind it, and i + 3 keeps that second unit
    // inside the bytes. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low half; the loop itself adds the other two bytes.
        i += 2;
        continue;
      }
    }
    // A lone surrogate becomes one U+FFFD, and the unit after it is decoded in its own right.
    appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  if (i < bytes.size()) appendUtf8(out, kReplacement);  // an odd last byte
  return out;
}

std::string decodeCp1252(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    // Outside 0x80..0x9F the byte is already the code point, as in Latin-1.
    appendUtf8(out, (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

std::optional<std::uint8_t> cp1252Byte(char32_t cp) {
  // Code points 0x80..0x9F must go through the table, because the bytes with those numbers mostly
  // mean something else. U+20AC gives byte 0x80 and U+0081 gives 0x81, but U+0080 is not in the
  // table and has no byte.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
  // The size is compared first because std::equal reads as many bytes as the mark has.
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

}  // namespace

DecodedText decodeText(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, {0xEF, 0xBB, 0xBF})) {
    return {decodeUtf8(bytes.subspan(3)), TextEncoding::Utf8Bom};
  }
  if (startsWith(bytes, {0xFF, 0xFE})) {
    return {decodeUtf16(bytes.subspan(2), false), TextEncoding::Utf16LeBom};
  }
  if (startsWith(bytes, {0xFE, 0xFF})) {
    return {decodeUtf16(bytes.subspan(2), true), TextEncoding::Utf16BeBom};
  }
  // Without a mark even well-formed UTF-8 is read byte by byte: C3 A9 comes out as two characters.
  return {decodeCp1252(bytes), TextEncoding::Cp1252};
}

std::optional<std::vector<std::uint8_t>> encodeText(std::string_view utf8, TextEncoding encoding) {
  std::vector<std::uint8_t> out;
  // Just a size hint. The factor 2 suits UTF-16, where one ASCII byte becomes two, and the 3
  // leaves room for the longest mark.
  out.reserve(utf8.size() * (encoding == TextEncoding::Cp1252 ? 1 : 2) + 3);
  switch (encoding) {
    case TextEncoding::Cp1252:
      break;
    case TextEncoding::Utf8Bom:
      out = {0xEF, 0xBB, 0xBF};
      break;
    case TextEncoding::Utf16LeBom:
      out = {0xFF, 0xFE};
      break;
    case TextEncoding::Utf16BeBom:
      out = {0xFE, 0xFF};
      break;
  }
  const auto putUnit = [&](char32_t u) {
    const auto hi = static_cast<std::uint8_t>(u >> 8);
    const auto lo = static_cast<std::uint8_t>(u & 0xFF);
    if (encoding == TextEncoding::Utf16BeBom) {
      out.push_back(hi);
      out.push_back(lo);
    } else {
      out.push_back(lo);
      out.push_back(hi);
    }
  };
  std::size_t pos = 0;
  std::string scratch;
  while (pos < utf8.size()) {
    const char32_t cp = nextCodePoint(utf8, pos);
    switch (encoding) {
      case TextEncoding::Cp1252: {
        const std::optional<std::uint8_t> b = cp1252Byte(cp);
        // One character that does not fit gives up the whole result. U+FFFD is such a character,
        // so malformed UTF-8 cannot be written in the code page either.
        if (!b) return std::nullopt;
        out.push_back(*b);
        break;
      }
      case TextEncoding::Utf8Bom:
        scratch.clear();
        appendUtf8(scratch, cp);
        out.insert(out.end(), scratch.begin(), scratch.end());
        break;
      case TextEncoding::Utf16LeBom:
      case TextEncoding::Utf16BeBom:
        // Splits the code point into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
          putUnit(0xD800 + ((cp - 0x10000) >> 10));
          putUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          putUnit(cp);
        }
        break;
    }
  }
  return out;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is one break, but LF CR is two. "a\r\n\r\nb" gives "a", an empty line and "b".
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Valid text comes back byte for byte. An invalid byte turns into the three bytes of U+FFFD, so
// the result can be longer than the input.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) appendUtf8(out, nextCodePoint(text, pos));
  return out;
}

std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(nextCodePoint(utf8, pos));
  return out;
}

std::string printableText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t begin = pos;
    const char32_t cp = nextCodePoint(utf8, pos);
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      out += "\\x";
      appendHexByte(out, static_cast<std::uint8_t>(cp));
    } else if (cp == 0x2028 || cp == 0x2029) {
      // These two separators do not fit into the one byte of \xNN, hence the longer form.
      out += cp == 0x2028 ? "\\u{2028}" : "\\u{2029}";
    } else if (cp == kReplacement && utf8.substr(begin, pos - begin) != "\xEF\xBF\xBD") {
      // The source bytes tell a U+FFFD that was really in the text from one that stands for an
      // invalid byte. Copying the source here would let the invalid byte through.
      appendUtf8(out, kReplacement);
    } else {
      out.append(utf8.substr(begin, pos - begin));
    }
  }
  return out;
}

}  // namespace mlink
