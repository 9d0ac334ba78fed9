// --ftdi on a machine without an adapter: the usual "no Interface found", a
// line that says what libftdi saw, and exit status 1 (or, in a build without
// libftdi1, a usage error that says so).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/mlink_app.h"
#include "link/serial_port_link.h"

namespace mlink {
namespace {

TEST(FtdiLinkTest, DetectWithoutAnAdapterIsNoInterfaceFound) {
  if (!findFirstFtdiTty().empty()) GTEST_SKIP() << "an FTDI adapter is plugged in here";
  const char* argv[] = {"mlink", "--ftdi", "detect"};
  std::ostringstream out, err;
  const int status = runMlink(3, argv, out, err);
#ifdef MLINK_HAVE_LIBFTDI
  EXPECT_EQ(status, 1) << err.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("no Interface found\n"), std::string::npos) << text;
  EXPECT_NE(text.find("libftdi"), std::string::npos) << text;  // and why
#else
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.str().find("no libftdi1 support"), std::string::npos) << err.str();
#endif
}

TEST(FtdiLinkTest, DeviceNumberBeyondTheAdaptersFound) {
  if (!findFirstFtdiTty().empty()) GTEST_SKIP() << "an FTDI adapter is plugged in here";
  const char* argv[] = {"mlink", "--ftdi=7", "detect"};
  std::ostringstream out, err;
#ifdef MLINK_HAVE_LIBFTDI
  EXPECT_EQ(runMlink(3, argv, out, err), 1) << err.str();
  EXPECT_NE(out.str().find("no Interface found\n"), std::string::npos) << out.str();
#else
  EXPECT_EQ(runMlink(3, argv, out, err), 2);
#endif
}

}  // namespace
}  // namespace mlink
