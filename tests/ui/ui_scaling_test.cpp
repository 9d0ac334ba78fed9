// The main window and its dialog at 200 % scaling: no caption may be clipped.
#include "ui_fixture.h"

namespace mlink {
namespace {

// The whole program runs at twice the size: the QApplication of
// ui_fixture.h is made after this, before the first test.
const bool kTwiceTheSize = qputenv("QT_SCALE_FACTOR", "2");

TEST(ScalingTest, NoCaptionIsClippedAtTwiceTheSize) {
  test::WindowFixture f;
  test::writeFile(f.dir / "pelloway.ini", "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n");
  f.open();
  f.form2->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.form1.get()));
  EXPECT_EQ(f.form1->devicePixelRatio(), 2.0);
  auto* pages = f.find<QTabWidget>("PageControl1");
  for (int page : {0, 1, 2, 4}) {
    pages->setCurrentIndex(page);
    EXPECT_EQ(test::clippedCaptions(f.form1.get()), std::vector<std::string>{}) << "page " << page;
  }
  EXPECT_EQ(test::clippedCaptions(f.form2.get()), std::vector<std::string>{});
}

}  // namespace
}  // namespace mlink
