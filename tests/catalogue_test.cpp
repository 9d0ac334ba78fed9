/*
 * Pins down how decimal characters are decoded and which type, parameter and channel combinations
 * the catalogue accepts. Both decoders report bad input as 100, one above the largest two-digit
 * value. The lookup's last argument separates queries (true) from sets (false).
 */
#include <gtest/gtest.h>

#include "bus/catalogue.h"

namespace mlink {
namespace {

TEST(DecodeTest, DigitsAndEverythingElse) {
  struct Case {
    char c;
    int value;
  };
  // '/' and ':' are the ASCII neighbours of '0' and '9', so a range check off by one fails here.
  for (const Case& c : {Case{'0', 0}, Case{'7', 7}, Case{'9', 9}, Case{'?', 100}, Case{'/', 100},
                        Case{':', 100}, Case{'$', 100}, Case{'\xFF', 100}}) {
    EXPECT_EQ(DecodeDigit(c.c), c.value) << c.c;
  }
}

TEST(DecodeTest, TwoDigits) {
  struct Case {
    const char* chars;
    int value;
  };
  // One bad character spoils the pair: "1?" gives 100, not 10 + 100 = 110.
  for (const Case& c :
       {Case{"00", 0}, Case{"07", 7}, Case{"33", 33}, Case{"99", 99}, Case{"??", 100},
        Case{"1?", 100}, Case{"?1", 100}, Case{"$$", 100}, Case{"9:", 100}}) {
    EXPECT_EQ(DecodeTwoDigits(c.chars[0], c.chars[1]), c.value) << c.chars;
  }
}

TEST(CatalogueTest, SettingsSetWithChannelAAreQueriedWithChannelOne) {
  for (char p : {'S', 'L', 'K'}) {
    EXPECT_TRUE(findCatalogueEntry('Z', p, 'A', false)) << p;
    EXPECT_TRUE(findCatalogueEntry('Z', p, '1', true)) << p;
    EXPECT_FALSE(findCatalogueEntry('Z', p, '1', false)) << p;
    EXPECT_FALSE(findCatalogueEntry('Z', p, 'A', true)) << p;
  }
}

TEST(CatalogueTest, RangesAndChannels) {
  const auto label = findCatalogueEntry('Z', 'T', '5', false);
  // ASSERT ends the test on a missing entry, before the dereference below.
  ASSERT_TRUE(label);
  EXPECT_EQ(label->max, 32);
  const auto backlight = findCatalogueEntry('R', 'C', '1', false);
  ASSERT_TRUE(backlight);
  EXPECT_EQ(backlight->min, 5);
  EXPECT_EQ(backlight->max, 60);
  EXPECT_FALSE(findCatalogueEntry('R', 'C', '3', false));  // the remote has no paging
  EXPECT_FALSE(findCatalogueEntry('A', 't', '2', false));  // temperatures are read only
  EXPECT_FALSE(findCatalogueEntry('S', 'L', '1', true));   // sequencers only answer 's'
  // Channels 4 and 5 straddle the upper channel limit.
  EXPECT_TRUE(findCatalogueEntry('A', 'v', '4', true));
  EXPECT_FALSE(findCatalogueEntry('A', 'v', '5', true));
}

}  // namespace
}  // namespace mlink
