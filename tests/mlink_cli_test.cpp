// mlink detect and transact against a pseudo-terminal playing the adapter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/mlink_app.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::PtyPeer;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome runCli(std::vector<std::string> args) {
  args.insert(args.begin(), "mlink");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = runMlink(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// A direct serial adapter with one source controller Z0 that answers status
// queries with "21" and refuses everything else as unsupported.
void playBusWithZ0(PtyPeer& peer) {
  auto pending = std::make_shared<std::string>();
  peer.start([pending](PtyPeer& p, std::span<const std::uint8_t> chunk) {
    pending->append(chunk.begin(), chunk.end());
    for (std::size_t start; (start = pending->find('<')) != std::string::npos &&
                            pending->size() - start >= 13;) {
      const std::string req = pending->substr(start, 13);
      pending->erase(0, start + 13);
      if (req.substr(1, 2) != "Z0") continue;
      p.send(req[7] == 's' ? "<R0.Z0,A1-21>" : "<R0.Z0,N1-01>");
    }
  });
}

class MlinkCliTest : public ::testing::Test {
 protected:
  test::TempDir workdir;
  PtyPeer peer;
  std::vector<std::string> base() { return {"--workdir", workdir.path().string(), "--port", peer.slavePath()}; }
  Outcome run(std::vector<std::string> args) {
    std::vector<std::string> all = base();
    all.insert(all.end(), args.begin(), args.end());
    return runCli(all);
  }
};

TEST_F(MlinkCliTest, DetectPrintsTheLogLines) {
  playBusWithZ0(peer);
  const Outcome r = run({"detect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Open Pelloway interface initialized\n");
}

TEST_F(MlinkCliTest, TransactPrintsTheTrafficAndTheResult) {
  playBusWithZ0(peer);
  const Outcome ack = run({"transact", "Z", "0", "s", "1", "??"});
  EXPECT_EQ(ack.status, 0) << ack.err;
  EXPECT_EQ(ack.out,
            "Open Pelloway interface initialized\n"
            "Request: <Z0.R0,s1-??>\n"
            "Response: <R0.Z0,A1-21>\n"
            "Ack\n");

  const Outcome refused = run({"transact", "Z", "0", "L", "A", "12"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("Request: <Z0.R0,LA-12>\n"
                             "Response: <R0.Z0,N1-01> <-- PARAMETER NOT SUPPORTED\n"
                             "Refused\n"),
            std::string::npos)
      << refused.out;

  const Outcome silent = run({"transact", "A", "4", "s", "1", "??"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.out.find("Request: <A4.R4,s1-??>\nNoAnswer\n"), std::string::npos) << silent.out;
}

TEST_F(MlinkCliTest, JsonGathersLogAndResult) {
  playBusWithZ0(peer);
  const Outcome r = run({"--json", "transact", "Z", "0", "s", "1", "??"});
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
  const Outcome r = runCli({"--workdir", workdir.path().string(), "--port", "/dev/does-not-exist-mlink", "detect"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "no Interface found\n");
}

}  // namespace
}  // namespace mlink
