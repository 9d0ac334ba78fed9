// mlink update through real ser2net (RFC 2217) in front of mlink-sim with a
// device waiting in its loader on a direct adapter: the switch to even parity
// and back must reach the serial line behind the server.
#include <gtest/gtest.h>

#include <string>

#include "support/build_paths.h"
#include "support/cli_runner.h"
#include "support/mlink_sim_process.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

TEST(LinkUpdateTest, UpdateThroughRfc2217ServerSwitchesTheLineToEvenParityAndBack) {
  if (!test::Ser2netServer::installed()) GTEST_SKIP() << "ser2net is not installed";
  test::MlinkSimProcess sim(mlink::test::sourceDir() + "/data/sim/update-direct.json");
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim is not built or did not start";
  test::Ser2netServer server(sim.path(), true);
  ASSERT_TRUE(server.running()) << server.log();

  test::TempDir dir;
  const std::string capture = (dir.path() / "capture.txt").string();
  const test::CliOutcome r =
      test::runCli(dir, {"--rfc2217", server.address(), "--capture", capture, "update",
                         mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Open Pelloway interface initialized"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PID: 12"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Update finished. Have fun!"), std::string::npos) << r.out;

  // Even parity for the upload and none again at its end, each confirmed by
  // the server with the value it put in force (a server that answers with
  // another value, or not at all, is named in the log). The line behind it
  // cannot show parity itself: the kernel's pseudo-terminals drop it.
  const std::string traffic = test::readFile(capture);
  const auto even = traffic.find("--  data 8 0 2: ok");
  ASSERT_NE(even, std::string::npos) << traffic.substr(0, 2000);
  const auto upload = traffic.find("TX  AA 55 AA 50", even);
  ASSERT_NE(upload, std::string::npos);
  EXPECT_NE(traffic.find("--  data 8 0 0: ok", upload), std::string::npos);
  EXPECT_NE(traffic.find("--  flow 0 0 0: ok", upload), std::string::npos);
  EXPECT_EQ(r.out.find("serial server"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mlink
