// The key/value lists behind the device names and the status texts: line
// breaks, encodings, lookup and store, and the files they live in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/key_value_list.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// A KeyValueList is a text file held as lines: fromBytes picks the encoding and splits the lines,
// lookup and store work on the first line with a matching key, and toBytes ends each line with CR
// LF and encodes the text again. The list tests feed it raw bytes and compare text or bytes, with
// no file involved. The file tests then pass lists through loadKeyValueFile and saveKeyValueFile
// in a temporary folder and check what is left on disk.
Bytes bytesOf(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// UTF-16 with its byte-order mark, written out by hand so that the test does
// not lean on the encoder it checks.
Bytes utf16(const std::u16string& text, bool bigEndian) {
  // The mark is U+FEFF in the byte order of the text, so FE FF for big-endian and FF FE for
  // little-endian.
  Bytes out = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
  for (char16_t u : text) {
    // The euro sign, 20AC, splits into 20 and AC and is written AC 20 in little-endian. Units are
    // not checked, which lets a test pass in a lone surrogate.
    const auto hi = static_cast<std::uint8_t>(u >> 8);
    const auto lo = static_cast<std::uint8_t>(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  }
  return out;
}

TEST(KeyValueListTest, EveryKindOfLineBreakEndsALine) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // CR LF is one break but LF CR is two, which leaves an empty line between them. A break at the
  // end closes the last line and opens no new one: "\r\n" is one empty line, and no bytes are no
  // lines.
  const Case cases[] = {
      {"Z0=Hall\r\nA1=Rack", {"Z0=Hall", "A1=Rack"}},
      {"Z0=Hall\rA1=Rack\n", {"Z0=Hall", "A1=Rack"}},
      {"Z0=Hall\nA1=Rack\r\n", {"Z0=Hall", "A1=Rack"}},
      {"Z0=Hall\r\n\r\nA1=Rack", {"Z0=Hall", "", "A1=Rack"}},
      {"Z0=Hall\n\rA1=Rack", {"Z0=Hall", "", "A1=Rack"}},
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyValueList::fromBytes(bytesOf(c.text)).lines(), c.lines) << c.text;
  }
}

TEST(KeyValueListTest, LookupFindsTheFirstLineWhateverTheLetterCase) {
  const KeyValueList list = KeyValueList::fromBytes(
      bytesOf("Z2\r\nz2=Hall\r\nZ2=Foyer\r\n=nobody\r\nS0=Rack power\r\nZ0=A=B\r\n"));
  // The bare "Z2" has no equals sign and is passed over, so z2=Hall is the first match and hides
  // Z2=Foyer.
  EXPECT_EQ(list.lookup("Z2"), "Hall");
  EXPECT_EQ(list.lookup("z2"), "Hall");
  EXPECT_EQ(list.lookup("s0"), "Rack power");
  // Only the first equals sign parts key from value.
  EXPECT_EQ(list.lookup("Z0"), "A=B");
  // A key that is not there reads as an empty string.
  EXPECT_EQ(list.lookup("A3"), "");
}

TEST(KeyValueListTest, StoreChangesTheFirstMatchAndKeepsEveryOtherLineInPlace) {
  KeyValueList list =
      KeyValueList::fromBytes(bytesOf("Z2\r\nz2=Hall\r\nnote without key\r\nZ2=Foyer\r\n"));
  // The matching line keeps its own spelling of the key, z2, and only its value changes.
  list.store("Z2", "Stage");
  list.store("A1", "Amp rack left");
  // A line break in a value would make two lines at the next load, so CR and LF each become a
  // space, here two in a row.
  list.store("S0", "two\r\nlines");
  EXPECT_EQ(list.lines(), (Lines{"Z2", "z2=Stage", "note without key", "Z2=Foyer",
                                 "A1=Amp rack left", "S0=two  lines"}));
  EXPECT_EQ(list.toBytes().bytes,
            bytesOf("Z2\r\nz2=Stage\r\nnote without key\r\nZ2=Foyer\r\nA1=Amp rack left\r\n"
                    "S0=two  lines\r\n"));
}

// A list read in any encoding is written back in the same one, with its mark.
TEST(KeyValueListTest, WritesBackInTheEncodingItWasReadIn) {
  struct Case {
    const char* what;
    Bytes file;
    TextEncoding encoding;
    Bytes written;  // after storing Z0=Zoë €
  };
  // The four files end their line with CR LF, LF, CR and nothing, and all are written with CR LF.
  // The stored euro sign exists in the code page as 80, so the 8-bit file need not change its
  // encoding.
  const Case cases[] = {
      {"8-bit", bytesOf("A3=Caf\xE9\r\n"), TextEncoding::Cp1252,
       bytesOf("A3=Caf\xE9\r\nZ0=Zo\xEB \x80\r\n")},
      {"UTF-8",
       bytesOf("\xEF\xBB\xBF"
               "A3=Caf\xC3\xA9\n"),
       TextEncoding::Utf8Bom,
       bytesOf("\xEF\xBB\xBF"
               "A3=Caf\xC3\xA9\r\nZ0=Zo\xC3\xAB \xE2\x82\xAC\r\n")},
      {"UTF-16LE", utf16(u"A3=Caf\u00E9\r", false), TextEncoding::Utf16LeBom,
       utf16(u"A3=Caf\u00E9\r\nZ0=Zo\u00EB \u20AC\r\n", false)},
      {"UTF-16BE", utf16(u"A3=Caf\u00E9", true), TextEncoding::Utf16BeBom,
       utf16(u"A3=Caf\u00E9\r\nZ0=Zo\u00EB \u20AC\r\n", true)},
  };
  for (const Case& c : cases) {
    KeyValueList list = KeyValueList::fromBytes(c.file);
    EXPECT_EQ(list.encoding(), c.encoding) << c.what;
    // Text is handed out as UTF-8 whatever the file used: the é read as byte E9 or as unit 00E9
    // comes back as C3 A9.
    EXPECT_EQ(list.lookup("A3"), "Caf\xC3\xA9") << c.what;
    list.store("Z0", "Zo\xC3\xAB \xE2\x82\xAC");
    const KeyValueList::Encoded encoded = list.toBytes();
    EXPECT_EQ(encoded.encoding, c.encoding) << c.what;
    EXPECT_EQ(encoded.bytes, c.written) << c.what;
  }
}

TEST(KeyValueListTest, ANameTheCodePageCannotHoldTurnsTheFileIntoUtf8) {
  KeyValueList list = KeyValueList::fromBytes(bytesOf("A3=Caf\xE9\r\n"));
  // The literal is split before the d because d is a hex digit and would be taken into the escape
  // in front of it.
  list.store("Z1",
             "\xC5\x81\xC3\xB3"
             "d\xC5\xBA \xE6\x9D\xB1");  // Łódź 東
  const KeyValueList::Encoded encoded = list.toBytes();
  // One character outside the code page converts the whole text, so the é already there goes from
  // E9 to C3 A9. The mark is what lets the next load tell UTF-8 from 8-bit text.
  EXPECT_EQ(encoded.encoding, TextEncoding::Utf8Bom);
  EXPECT_EQ(encoded.bytes, bytesOf("\xEF\xBB\xBF"
                                   "A3=Caf\xC3\xA9\r\nZ1=\xC5\x81\xC3\xB3"
                                   "d\xC5\xBA \xE6\x9D\xB1\r\n"));
  EXPECT_EQ(KeyValueList::fromBytes(encoded.bytes).lookup("Z1"), list.lookup("Z1"));
}

TEST(KeyValueListTest, BytesTheCodePageLeavesUndefinedSurviveARoundTrip) {
  // These five bytes have no character in Windows-1252. They must still come back unchanged, or
  // loading and saving a list would damage lines nobody edited.
  const Bytes file = bytesOf("Z0=\x81\x8D\x8F\x90\x9D\r\n");
  const KeyValueList list = KeyValueList::fromBytes(file);
  EXPECT_EQ(list.toBytes().bytes, file);
}

TEST(KeyValueListTest, BrokenEncodingsBecomeReplacementCharacters) {
  struct Case {
    const char* what;
    Bytes file;
    std::string name;
  };
  // EF BF BD is U+FFFD in UTF-8. Each bad UTF-8 byte gets one of its own, so C0 AF and the cut-off
  // E2 82 both give two, and the good text around them stays.
  const Case cases[] = {
      {"UTF-8 stray continuation", bytesOf("\xEF\xBB\xBFZ0=a\x80z"), "a\xEF\xBF\xBDz"},
      {"UTF-8 overlong", bytesOf("\xEF\xBB\xBFZ0=\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-8 cut short", bytesOf("\xEF\xBB\xBFZ0=\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"UTF-16 lone surrogate", utf16(u"Z0=\xD800z", false), "\xEF\xBF\xBDz"},
      {"UTF-16 odd length",
       [] {
         Bytes b = utf16(u"Z0=a", false);
         // A single byte is half a UTF-16 unit; it becomes one replacement character after the
         // intact "a".
         b.push_back('b');
         return b;
       }(),
       "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyValueList::fromBytes(c.file).lookup("Z0"), c.name) << c.what;
  }
}

std::vector<std::string> folderContents(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted to compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeyValueFileTest, SavingReplacesTheFileWholeKeepingItsPermissions) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const fs::path path = dir / "devnames.lst";
  test::writeFile(path, "Z0=Old\r\nA1=Left\r\n");
  // Narrower than what a new file usually gets, so a save that did not carry the permissions over
  // would show.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

  KeyValueFileResult loaded = loadKeyValueFile(path);
  ASSERT_EQ(loaded.status, ReadStatus::Ok);
  loaded.list.store("Z0", "New");
  EXPECT_EQ(saveKeyValueFile(loaded.list, path), std::nullopt);

  EXPECT_EQ(test::readFile(path), "Z0=New\r\nA1=Left\r\n");
  // The list is alone in its folder, so the save left no temporary file beside it.
  EXPECT_EQ(folderContents(dir.path()), std::vector<std::string>{"devnames.lst"});
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KeyValueFileTest, SavingThroughASymbolicLinkReplacesItsTarget) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  fs::create_directory(dir / "lists");
  test::writeFile(dir / "lists" / "hall.lst", "Z0=Old\r\n");
  fs::create_symlink(dir / "lists" / "hall.lst", dir / "devnames.lst");

  KeyValueList list = loadKeyValueFile(dir / "devnames.lst").list;
  list.store("Z0", "New");
  EXPECT_EQ(saveKeyValueFile(list, dir / "devnames.lst"), std::nullopt);

  // A save that replaced the link itself would leave a regular file here and the old text in
  // hall.lst; the two checks catch one half each.
  EXPECT_TRUE(fs::is_symlink(dir / "devnames.lst"));
  EXPECT_EQ(test::readFile(dir / "lists" / "hall.lst"), "Z0=New\r\n");
}

TEST(KeyValueFileTest, AFailedSaveSaysWhyAndKeepsTheEncoding) {
  test::TempDir dir;
  KeyValueList list;
  // This character is outside the code page, so writing it needs UTF-8. As the save fails on the
  // absent folder, the list must still report the encoding it had before.
  list.store("Z0", "\xE6\x9D\xB1");
  const std::optional<std::string> error = saveKeyValueFile(list, dir / "missing" / "devnames.lst");
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  EXPECT_EQ(list.encoding(), TextEncoding::Cp1252);
}

TEST(KeyValueFileTest, LoadTellsAMissingFileFromOneThatCannotBeRead) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder.lst");
  // One byte over the limit is enough to be refused.
  test::writeFile(dir / "huge.lst", std::string(kMaxTextFileBytes + 1, 'x'));

  // Missing means that nothing is at the path, while Failed means that something is there but its
  // content could not be taken, so a caller can tell a first start from a list it might overwrite.
  EXPECT_EQ(loadKeyValueFile(dir / "none.lst").status, ReadStatus::Missing);
  const KeyValueFileResult folder = loadKeyValueFile(dir / "folder.lst");
  EXPECT_EQ(folder.status, ReadStatus::Failed);
  EXPECT_FALSE(folder.error.empty());
  EXPECT_EQ(loadKeyValueFile(dir / "huge.lst").status, ReadStatus::Failed);
}

}  // namespace
}  // namespace mlink
