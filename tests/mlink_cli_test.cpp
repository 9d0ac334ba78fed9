// mlink detect and transact against a pseudo-terminal playing the adapter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::CliOutcome;
using test::PtyPeer;
using test::runCli;

// A direct serial adapter with one source controller Z0 that answers status
// queries with "21" and refuses everything else as unsupported.
void playBusWithZ0(PtyPeer& peer) {
  peer.start(PtyPeer::answeringFrames([](const std::string& req) -> std::string {
    if (req.substr(1, 2) != "Z0") return {};
    return req[7] == 's' ? "<R0.Z0,A1-21>" : "<R0.Z0,N1-01>";
  }));
}

class MlinkCliTest : public ::testing::Test {
 protected:
  test::TempDir workdir;
  PtyPeer peer;
  CliOutcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", peer.slavePath()});
    return runCli(workdir, std::move(args));
  }
};

TEST_F(MlinkCliTest, DetectPrintsTheLogLines) {
  playBusWithZ0(peer);
  const CliOutcome r = run({"detect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Open Pelloway interface initialized\n");
}

TEST_F(MlinkCliTest, TransactPrintsTheTrafficAndTheResult) {
  playBusWithZ0(peer);
  const CliOutcome ack = run({"transact", "Z", "0", "s", "1", "??"});
  EXPECT_EQ(ack.status, 0) << ack.err;
  EXPECT_EQ(ack.out,
            "Open Pelloway interface initialized\n"
            "Request: <Z0.R0,s1-??>\n"
            "Response: <R0.Z0,A1-21>\n"
            "Ack\n");

  const CliOutcome refused = run({"transact", "Z", "0", "L", "A", "12"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("Request: <Z0.R0,LA-12>\n"
                             "Response: <R0.Z0,N1-01> <-- PARAMETER NOT SUPPORTED\n"
                             "Refused\n"),
            std::string::npos)
      << refused.out;

  const CliOutcome silent = run({"transact", "A", "4", "s", "1", "??"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.out.find("Request: <A4.R4,s1-??>\nNoAnswer\n"), std::string::npos) << silent.out;
}

TEST_F(MlinkCliTest, JsonGathersLogAndResult) {
  playBusWithZ0(peer);
  const CliOutcome r = run({"--json", "transact", "Z", "0", "s", "1", "??"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["result"], "Ack");
  EXPECT_EQ(doc["response"], "<R0.Z0,A1-21>");
  EXPECT_EQ(doc["log"].back(), "Response: <R0.Z0,A1-21>");
}

TEST_F(MlinkCliTest, UsageErrorsSendNothing) {
  peer.start();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"transact", "Z", "0", "L", "A", "101"},
        std::vector<std::string>{"transact", "Z", "0", "L", "A", "?"},
        std::vector<std::string>{"transact", "Z", "0", "L", "AB", "1"},
        std::vector<std::string>{"transact", "Z", "0"},
        std::vector<std::string>{"--attempts", "6", "detect"},
        std::vector<std::string>{"frobnicate"}}) {
    EXPECT_EQ(run(args).status, 2) << args.front();
  }
  EXPECT_TRUE(peer.received().empty());
}

TEST(MlinkCliNoAdapterTest, MissingDeviceFails) {
  test::TempDir workdir;
  const CliOutcome r = runCli(workdir, {"--port", "/dev/does-not-exist-mlink", "detect"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "no Interface found\n");
}

}  // namespace
}  // namespace mlink
