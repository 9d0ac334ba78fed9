// --ftdi on a machine without an adapter: the usual "no Interface found", a
// line that says what libftdi saw, and exit status 1 (or, in a build without
// libftdi1, a usage error that says so).
#include <gtest/gtest.h>

#include <string>

#include "link/serial_port_link.h"
#include "support/cli_runner.h"

namespace mlink {
namespace {

TEST(FtdiLinkTest, DetectWithoutAnAdapterIsNoInterfaceFound) {
  if (!findFirstFtdiTty().empty()) GTEST_SKIP() << "an FTDI adapter is plugged in here";
  const test::CliOutcome r = test::runCli({"--ftdi", "detect"});
#ifdef MLINK_HAVE_LIBFTDI
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("no Interface found\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("libftdi"), std::string::npos) << r.out;  // and why
#else
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no libftdi1 support"), std::string::npos) << r.err;
#endif
}

TEST(FtdiLinkTest, DeviceNumberBeyondTheAdaptersFound) {
  if (!findFirstFtdiTty().empty()) GTEST_SKIP() << "an FTDI adapter is plugged in here";
  const test::CliOutcome r = test::runCli({"--ftdi=7", "detect"});
#ifdef MLINK_HAVE_LIBFTDI
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("no Interface found\n"), std::string::npos) << r.out;
#else
  EXPECT_EQ(r.status, 2);
#endif
}

}  // namespace
}  // namespace mlink
