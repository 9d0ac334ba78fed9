// mlink read, set, watch, save-config and restore-config on the in-process
// demo bus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "link/link_notice.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using test::CliOutcome;

class CliControlTest : public ::testing::Test {
 protected:
  test::TempDir workdir;

  CliOutcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--sim", "--workdir", workdir.path().string()});
    return test::runCli(std::move(args));
  }
};

TEST_F(CliControlTest, ReadPrintsThePanelInTheDevicesOwnValues) {
  const CliOutcome r = run({"read", "Z0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.lines("Request: ").size(), 16u);
  // The demo's Z0: source 1, level 20, not muted.
  EXPECT_EQ(r.lines("source="), std::vector<std::string>{"source=1"});
  EXPECT_EQ(r.lines("level="), std::vector<std::string>{"level=20"});
  EXPECT_EQ(r.lines("mute="), std::vector<std::string>{"mute=off"});

  const CliOutcome j = run({"--json", "read", "Z0"});
  const auto doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(doc["values"]["level"], "20");
  EXPECT_TRUE(doc["ok"].get<bool>());
}

struct ExitCase {
  std::vector<std::string> args;
  int status;
  const char* error;    // the one line on standard error; empty: none
  const char* request;  // a request the command must have made
};

TEST_F(CliControlTest, ReadAndWatchExitOneWithOneLineForADeviceThatDoesNotAnswer) {
  // The demo bus has Z0, Z2, A1, A3 and S5.
  const std::vector<ExitCase> cases = {
      {{"read", "Z7"}, 1, "Z7 did not answer", "Request: <Z7.R7,S1-?\?>"},
      {{"read", "A7"}, 1, "A7 did not answer", "Request: <A7.R7,L1-?\?>"},
      {{"read", "S7"}, 1, "S7 did not answer", "Request: <S7.R7,s1-?\?>"},
      {{"read", "S5"}, 0, "", "Request: <S5.R5,s1-?\?>"},
      {{"watch", "Z5", "--seconds", "2"}, 1, "Z5 did not answer", "Request: <Z5.R5,S1-?\?>"},
      {{"watch", "S7", "--seconds", "2"}, 1, "S7 did not answer", "Request: <S7.R7,s1-?\?>"},
      {{"watch", "S5", "--seconds", "1"}, 0, "", "Request: <S5.R5,s1-?\?>"},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliOutcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.errors(), std::string(c.error).empty()
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{std::string("mlink: ") + c.error})
        << r.err;
    EXPECT_TRUE(r.hasLine(c.request)) << r.out;
    const CliOutcome j = run([&] {
      std::vector<std::string> args = {"--json"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      return args;
    }());
    EXPECT_EQ(nlohmann::json::parse(j.out)["ok"].get<bool>(), c.status == 0) << j.out;
  }
}

struct SetCase {
  std::vector<std::string> args;
  const char* request;
};

TEST_F(CliControlTest, SetSendsTheOneExchangeOfThePollCycle) {
  const std::vector<SetCase> cases = {
      {{"Z0", "level", "20"}, "Request: <Z0.R0,LA-20>"},
      {{"Z0", "mute", "on"}, "Request: <Z0.R0,KA-00>"},
      {{"Z0", "mic", "0"}, "Request: <Z0.R0,M1-00>"},
      {{"Z0", "source", "7"}, "Request: <Z0.R0,SA-07>"},
      {{"Z0", "label", "3", "CD 1"}, "Request: <Z0.R0,T3-12>"},
      {{"Z0", "label", "3", "12"}, "Request: <Z0.R0,T3-12>"},
      {{"Z0", "backlight", "60"}, "Request: <Z0.R0,C1-60>"},
      {{"Z0", "paging", "off"}, "Request: <Z0.R0,C3-00>"},
      {{"Z0", "remote-ir", "off"}, "Request: <R0.R0,C2-00>"},
      {{"Z0", "remote-backlight", "5"}, "Request: <R0.R0,C1-05>"},
      {{"A1", "amp-level", "C", "5"}, "Request: <A1.R1,L3-05>"},
      {{"A1", "amp-level", "2", "33"}, "Request: <A1.R1,L2-33>"},
  };
  for (const SetCase& c : cases) {
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliOutcome r = run(args);
    EXPECT_EQ(r.status, 0) << c.request << r.err;
    EXPECT_EQ(r.lines("Request: "), std::vector<std::string>{c.request});
  }
}

TEST_F(CliControlTest, SetOutOfRangeIsAUsageErrorAndSendsNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"Z0", "level", "34"},        {"Z0", "backlight", "4"},      {"Z0", "backlight", "61"},
      {"Z0", "source", "8"},        {"Z0", "mute", "1"},           {"Z0", "label", "6", "Radio"},
      {"Z0", "label", "1", "Nope"}, {"Z0", "label", "1", "33"},    {"Z0", "amp-level", "1", "3"},
      {"A1", "level", "3"},         {"A1", "amp-level", "E", "3"}, {"S5", "level", "3"},
      {"Z0", "volume", "3"},        {"Z0", "level", "-1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.begin(), c.end());
    const CliOutcome r = run(args);
    EXPECT_EQ(r.status, 2) << c[1] << ' ' << c.back();
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(CliControlTest, WatchPrintsWhatThePollReads) {
  const CliOutcome r = run({"watch", "A1", "--seconds", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The state read does not ask temperatures: the first one shown is the one
  // the poll read, never the page's placeholder.
  ASSERT_EQ(r.lines("temperature-1=").size(), 1u) << r.out;
  EXPECT_NE(r.lines("temperature-1=").back(), "temperature-1=- °C");
  EXPECT_NE(r.lines("temperature-1=").back(), "temperature-1=ch A");
  EXPECT_FALSE(r.lines("Request: <A1.R1,t1-??>").empty());
}

TEST_F(CliControlTest, SaveThenRestoreSendsEveryRow) {
  const std::string file = (workdir.path() / "zone.cfg").string();
  const CliOutcome saved = run({"save-config", "Z0", file});
  EXPECT_EQ(saved.status, 0) << saved.err;
  const std::string text = test::readFile(file);
  EXPECT_EQ(text.rfind("Type=Z\r\nSource=1\r\nLevel=13\r\n", 0), 0u) << text;

  // "Paging" as the source: the zone's selection read gives it its entry.
  std::string paging = text;
  paging.replace(paging.find("Source=1"), 8, "Source=7");
  test::writeFile(workdir.path() / "paging.cfg", paging);
  const CliOutcome restored =
      run({"restore-config", "Z2", (workdir.path() / "paging.cfg").string()});
  EXPECT_EQ(restored.status, 0) << restored.err;
  const auto requests = restored.lines("Request: ");
  ASSERT_EQ(requests.size(), 16u + 15u);  // the selection's read, then the rows
  EXPECT_EQ(requests[16], "Request: <Z2.R2,SA-07>");
  EXPECT_EQ(requests.back().substr(0, 18), "Request: <R2.R2,C2");

  const CliOutcome missing = run({"restore-config", "Z0", file + ".none"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(file + ".none"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.lines("Request: ").size(), 16u);  // the read only: nothing restored
}

// A link with something to say when it is opened; otherwise no adapter.
class NoticingLink final : public Link, public LinkNoticeSource {
 public:
  void setNoticeSink(LinkNoticeSink sink) override { notices_.setSink(std::move(sink)); }
  FtStatus open(int) override {
    notices_.say("serial server 127.0.0.1:1 cannot set parity");
    return 2;
  }
  FtStatus close() override { return 0; }
  FtStatus read(std::uint8_t*, std::size_t, std::size_t& got) override {
    got = 0;
    return 0;
  }
  FtStatus write(const std::uint8_t*, std::size_t length, std::size_t& written) override {
    written = length;
    return 0;
  }
  FtStatus resetDevice() override { return 0; }
  FtStatus setBaudRate(std::uint32_t) override { return 0; }
  FtStatus setDataCharacteristics(std::uint8_t, std::uint8_t, std::uint8_t) override { return 0; }
  FtStatus setFlowControl(std::uint16_t, std::uint8_t, std::uint8_t) override { return 0; }
  FtStatus purge(std::uint32_t) override { return 0; }
  FtStatus setTimeouts(std::uint32_t, std::uint32_t) override { return 0; }

 private:
  LinkNotices notices_;
};

TEST(CliSessionTest, ALinksNoticesBecomeLogLines) {
  test::TempDir dir;
  std::ostringstream out;
  std::ostringstream err;
  CommonOptions options;
  options.workdir = dir.path().string();
  SteadyClock clock;
  CliSession session(std::make_unique<NoticingLink>(), options, out, err, clock);
  session.startUp();
  EXPECT_NE(out.str().find("serial server 127.0.0.1:1 cannot set parity\n"), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace mlink
