// mlink update through real ser2net (RFC 2217) in front of mlink-sim with a
// device waiting in its loader on a direct adapter: the switch to even parity
// and back must reach the serial line behind the server.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/mlink_app.h"
#include "support/mlink_sim_process.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

TEST(LinkUpdateTest, UpdateThroughRfc2217ServerSwitchesTheLineToEvenParityAndBack) {
  if (!test::Ser2netServer::installed()) GTEST_SKIP() << "ser2net is not installed";
  test::MlinkSimProcess sim(MLINK_SOURCE_DIR "/data/sim/update-direct.json");
  if (sim.path().empty()) GTEST_SKIP() << "mlink-sim is not built or did not start";
  test::Ser2netServer server(sim.path(), true);
  ASSERT_TRUE(server.running()) << server.log();

  test::TempDir dir;
  const std::string capture = (dir.path() / "capture.txt").string();
  const std::string address = server.address();
  const std::string image = MLINK_SOURCE_DIR "/data/firmware/demo_pid12.bin";
  const std::string workdir = dir.path().string();
  const char* argv[] = {"mlink",   "--workdir", workdir.c_str(), "--rfc2217", address.c_str(),
                        "--capture", capture.c_str(), "update", image.c_str()};
  std::ostringstream out, err;
  EXPECT_EQ(runMlink(static_cast<int>(std::size(argv)), argv, out, err), 0)
      << out.str() << err.str();
  EXPECT_NE(out.str().find("Open Pelloway interface initialized"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("PID: 12"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("Update finished. Have fun!"), std::string::npos) << out.str();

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
  EXPECT_EQ(out.str().find("serial server"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace mlink
