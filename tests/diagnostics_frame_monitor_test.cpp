// The decoded bus monitor's tap: frames to rows, named by the settings table,
// on both interface kinds, and the rows' export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bus/source_labels.h"
#include "diagnostics/frame_monitor.h"
#include "diagnostics/sniffer.h"
#include "monitor/installation_monitor.h"
#include "support/bus_fixture.h"

namespace mlink {
namespace {

using test::BusFixture;
using test::busFramePacket;

struct Shown {
  std::string from, to, setting, channel, value, answer;
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* out) {
  *out << "{" << s.from << "|" << s.to << "|" << s.setting << "|" << s.channel << "|" << s.value
       << "|" << s.answer << "}";
}

Shown shown(const FrameRow& row) {
  const FrameCells c = cellsOf(row);
  return {c.from, c.to, c.setting, c.channel, c.value, c.answer};
}

std::vector<Shown> shown(const std::vector<FrameRow>& rows) {
  std::vector<Shown> all;
  for (const FrameRow& r : rows) all.push_back(shown(r));
  return all;
}

// One event the tap sees: a frame, or the end of an exchange.
struct Event {
  FrameWay way;
  std::string frame;  // empty: the exchange ended with `ended`
  TransactResult ended = TransactResult::Ack;
};
Event sent(std::string f) {
  return {FrameWay::Request, std::move(f)};
}
Event answered(std::string f) {
  return {FrameWay::Answer, std::move(f)};
}
Event heard(std::string f) {
  return {FrameWay::Heard, std::move(f)};
}
Event ended(TransactResult r) {
  return {FrameWay::Request, "", r};
}

struct DecodeCase {
  const char* name;
  std::vector<Event> events;
  std::vector<Shown> rows;
};

std::vector<FrameRow> play(const std::vector<Event>& events) {
  std::int64_t t = 1000;
  FrameMonitor monitor([&t] { return t++; });
  for (const Event& e : events) {
    if (e.frame.empty()) {
      monitor.exchangeEnded(e.ended);
    } else {
      monitor.frame(e.way, test::bytesOf(e.frame));
    }
  }
  return monitor.take();
}

const std::string kLabel12(kSourceLabelNames[12]);
const std::string kLabel18(kSourceLabelNames[18]);

class FrameMonitorDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameMonitorDecodeTest, RowsNameSenderAddresseeSettingValueAndAnswer) {
  EXPECT_EQ(shown(play(GetParam().events)), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameMonitorDecodeTest,
    ::testing::Values(
        DecodeCase{"LevelSetAcknowledged",
                   {sent("<Z0.R0,LA-13>"), answered("<R0.Z0,AL-13>"), ended(TransactResult::Ack)},
                   {{"PC as R0", "Z0", "Level", "A", "13", "ack"},
                    {"Z0", "PC as R0", "Level", "A", "13", "ack"}}},
        DecodeCase{
            "InvalidValueRefused",
            {sent("<Z0.R0,LA-40>"), answered("<R0.Z0,NL-03>"), ended(TransactResult::Refused)},
            {{"PC as R0", "Z0", "Level", "A", "40", "refused: INVALID VALUE"},
             {"Z0", "PC as R0", "Level", "A", "", "refused: INVALID VALUE"}}},
        DecodeCase{
            "UnknownParameterRefusedAsNotSupported",
            {sent("<A1.R1,x1-??>"), answered("<R1.A1,Nx-01>"), ended(TransactResult::Refused)},
            {{"PC as R1", "A1", "", "1", "query", "refused: PARAMETER NOT SUPPORTED"},
             {"A1", "PC as R1", "", "1", "", "refused: PARAMETER NOT SUPPORTED"}}},
        DecodeCase{
            "ChannelRefusedAsInvalid",
            {sent("<A1.R1,L9-??>"), answered("<R1.A1,NL-02>"), ended(TransactResult::Refused)},
            {{"PC as R1", "A1", "Level", "9", "query", "refused: INVALID CHANNEL"},
             {"A1", "PC as R1", "Level", "9", "", "refused: INVALID CHANNEL"}}},
        DecodeCase{"RefusalWithAReasonOfNoName",
                   {sent("<Z0.R0,LA-13>"), answered("<R0.Z0,NL-07>")},
                   {{"PC as R0", "Z0", "Level", "A", "13", "refused"},
                    {"Z0", "PC as R0", "Level", "A", "", "refused"}}},
        DecodeCase{"WallRemoteReportAndTheZonesAcknowledgement",
                   {heard("<Z0.R0,LA-15>"), heard("<R0.Z0,AL-15>")},
                   {{"R0", "Z0", "Level", "A", "15", "report"}, {"Z0", "R0", "", "", "15", "ack"}}},
        // The zone acknowledges its wall remote to the address the program
        // speaks as: an answer no request of the program's asked for, and
        // never named by the frame that came before it.
        DecodeCase{"LabelAnswerAfterTheRemotesSourceReport",
                   {sent("<Z0.R0,T4-??>"), heard("<Z0.R0,SA-01>"), heard("<R0.Z0,AS-01>"),
                    answered("<R0.Z0,AT-18>"), ended(TransactResult::Ack)},
                   {{"PC as R0", "Z0", "Label", "4", "query", "ack"},
                    {"R0", "Z0", "Source", "A", "1", "report"},
                    {"Z0", "R0", "", "", "01", "ack"},
                    {"Z0", "PC as R0", "Label", "4", kLabel18, "ack"}}},
        DecodeCase{"BacklightAnswerAfterTheRemotesPgmReport",
                   {sent("<Z0.R0,C1-??>"), heard("<Z0.R0,M2-22>"), answered("<R0.Z0,AC-32>"),
                    ended(TransactResult::Ack)},
                   {{"PC as R0", "Z0", "Z-Backlight", "1", "query", "ack"},
                    {"R0", "Z0", "Pgm", "2", "22", "report"},
                    {"Z0", "PC as R0", "Z-Backlight", "1", "32", "ack"}}},
        DecodeCase{"BacklightAnswerAfterTheRemotesMicReport",
                   {heard("<Z0.R0,M1-18>"), sent("<Z0.R0,C1-??>"), answered("<R0.Z0,AC-32>")},
                   {{"R0", "Z0", "Mic", "1", "18", "report"},
                    {"PC as R0", "Z0", "Z-Backlight", "1", "query", "ack"},
                    {"Z0", "PC as R0", "Z-Backlight", "1", "32", "ack"}}},
        DecodeCase{"AcknowledgementOfTheMicReportAfterAPgmQuery",
                   {sent("<Z0.R0,M2-??>"), answered("<R0.Z0,AM-22>"), ended(TransactResult::Ack),
                    heard("<Z0.R0,M1-18>"), heard("<R0.Z0,AM-18>")},
                   {{"PC as R0", "Z0", "Pgm", "2", "query", "ack"},
                    {"Z0", "PC as R0", "Pgm", "2", "22", "ack"},
                    {"R0", "Z0", "Mic", "1", "18", "report"},
                    {"Z0", "R0", "", "", "18", "ack"}}},
        DecodeCase{"AcknowledgementHeardAfterAPgmQueryThatGotNone",
                   {heard("<Z0.R0,M1-18>"), sent("<Z0.R0,M2-??>"), ended(TransactResult::NoAnswer),
                    heard("<R0.Z0,AM-18>")},
                   {{"R0", "Z0", "Mic", "1", "18", "report"},
                    {"PC as R0", "Z0", "Pgm", "2", "query", "no answer"},
                    {"Z0", "R0", "", "", "18", "ack"}}},
        DecodeCase{"LateAnswerHeardAfterTheRemotesLevelReport",
                   {sent("<Z0.R0,M2-??>"), ended(TransactResult::NoAnswer), heard("<Z0.R0,LA-20>"),
                    heard("<R0.Z0,AM-22>")},
                   {{"PC as R0", "Z0", "Pgm", "2", "query", "no answer"},
                    {"R0", "Z0", "Level", "A", "20", "report"},
                    {"Z0", "R0", "", "", "22", "ack"}}},
        DecodeCase{"ZoneTellingItsRemote",
                   {heard("<R0.Z0,LA-20>")},
                   {{"Z0", "R0", "Level", "A", "20", "report"}}},
        DecodeCase{"TemperatureAnswer",
                   {sent("<A1.R1,t3-??>"), answered("<R1.A1,At-42>"), ended(TransactResult::Ack)},
                   {{"PC as R1", "A1", "Temperature", "3", "query", "ack"},
                    {"A1", "PC as R1", "Temperature", "3", "42 °C", "ack"}}},
        DecodeCase{"MeterAndStatusAnswers",
                   {sent("<A3.R3,v2-??>"), answered("<R3.A3,Av-07>"), sent("<Z2.R2,s1-??>"),
                    answered("<R2.Z2,As-05>")},
                   {{"PC as R3", "A3", "Meter", "2", "query", "ack"},
                    {"A3", "PC as R3", "Meter", "2", "7", "ack"},
                    {"PC as R2", "Z2", "Status", "1", "query", "ack"},
                    {"Z2", "PC as R2", "Status", "1", "05", "ack"}}},
        DecodeCase{"SwitchesAndNamedValuesAsMlinkReadPrintsThem",
                   {sent("<Z2.R2,KA-00>"), sent("<Z2.R2,C2-01>"), sent("<Z0.R0,T3-12>"),
                    sent("<R0.R0,C1-25>")},
                   {{"PC as R2", "Z2", "Mute", "A", "on", "no answer"},
                    {"PC as R2", "Z2", "Z-IR", "2", "on", "no answer"},
                    {"PC as R0", "Z0", "Label", "3", kLabel12, "no answer"},
                    {"PC as R0", "R0", "R-Backlight", "1", "25", "no answer"}}},
        DecodeCase{"RepeatedQueryAfterAnUnclearWait",
                   {sent("<Z0.R0,M2-??>"), ended(TransactResult::BadAnswer), sent("<Z0.R0,M2-??>"),
                    answered("<R0.Z0,AM-22>"), ended(TransactResult::Ack)},
                   {{"PC as R0", "Z0", "Pgm", "2", "query", "bad answer"},
                    {"PC as R0", "Z0", "Pgm", "2", "query", "ack"},
                    {"Z0", "PC as R0", "Pgm", "2", "22", "ack"}}},
        DecodeCase{
            "FirstFrameShownWhenNothingFits",
            {sent("<Z0.R0,L1-??>"), answered("<Z1.R1,LA-15>"), ended(TransactResult::BadAnswer)},
            {{"PC as R0", "Z0", "Level", "1", "query", "bad answer"},
             {"R1", "Z1", "Level", "A", "15", "not the answer"}}},
        DecodeCase{
            "AnotherZonesAcknowledgementIsNotTheAnswer",
            {sent("<Z0.R0,L1-??>"), answered("<R1.Z1,AL-15>"), ended(TransactResult::BadAnswer)},
            {{"PC as R0", "Z0", "Level", "1", "query", "bad answer"},
             {"Z1", "R1", "", "", "15", "not the answer"}}},
        DecodeCase{"GarbledAnswerDigitsShownAsTheyCame",
                   {sent("<Z0.R0,L1-??>"), answered("<R0.Z0,AL-\xFF\x7F>")},
                   {{"PC as R0", "Z0", "Level", "1", "query", "ack"},
                    {"Z0", "PC as R0", "Level", "1", "\\xFF\\x7F", "ack"}}},
        DecodeCase{"MalformedFramesKeepOnlyTheirAnswer",
                   {heard("<Z0.R0LA-1"), answered("xx"), heard(std::string("\0\x01<>", 4))},
                   {{"", "", "", "", "", "no frame"},
                    {"", "", "", "", "", "no frame"},
                    {"", "", "", "", "", "no frame"}}},
        DecodeCase{"RawRequestWithoutAnswerEndsUnanswered",
                   {sent("<Z0.R0,LA-13>"), heard("<Z1.R1,LA-10>"), sent("<Z0.R0,KA-01>")},
                   {{"PC as R0", "Z0", "Level", "A", "13", "no answer"},
                    {"R1", "Z1", "Level", "A", "10", "report"},
                    {"PC as R0", "Z0", "Mute", "A", "off", "no answer"}}},
        DecodeCase{"LinkErrorDuringTheExchange",
                   {sent("<A1.R1,L1-??>"), ended(TransactResult::LinkError),
                    ended(TransactResult::NoAnswer)},
                   {{"PC as R1", "A1", "Level", "1", "query", "link error"}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(FrameMonitorTest, RowsKeepTheirOrderTimeAndBytesAndATakeEmptiesTheMonitor) {
  std::int64_t t = 5000;
  FrameMonitor monitor([&t] { return t += 7; });
  monitor.frame(FrameWay::Request, test::bytesOf("<Z0.R0,LA-13>"));
  monitor.frame(FrameWay::Heard, test::bytesOf("<Z1.R1,LA-10>"));
  monitor.frame(FrameWay::Answer, test::bytesOf("<R0.Z0,AL-13>"));
  const std::vector<FrameRow> rows = monitor.take();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].timeMs, 5007);
  EXPECT_EQ(rows[2].timeMs, 5021);
  EXPECT_EQ(rows[1].way, FrameWay::Heard);
  EXPECT_EQ(cellsOf(rows[1]).frame, "<Z1.R1,LA-10>");
  EXPECT_TRUE(monitor.empty());
  EXPECT_TRUE(monitor.take().empty());
}

TEST(FrameMonitorTest, AnyBytesGiveRowsOfPrintableTexts) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 20);
  std::uniform_int_distribution<int> way(0, 2);
  FrameMonitor monitor([] { return 0; });
  std::size_t frames = 0;
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    // Often a frame's marks at their places, so that the decoder gets past
    // its first check.
    if (bytes.size() >= 13 && i % 2 == 0) {
      bytes[0] = '<';
      bytes[3] = '.';
      bytes[6] = ',';
      bytes[12] = '>';
    }
    monitor.frame(static_cast<FrameWay>(way(random)), bytes);
    ++frames;
    if (i % 3 == 0) monitor.exchangeEnded(static_cast<TransactResult>(i % 5));
  }
  const std::vector<FrameRow> rows = monitor.take();
  EXPECT_EQ(rows.size(), frames);
  for (const FrameRow& r : rows) {
    const FrameCells c = cellsOf(r);
    for (const std::string* text : {&c.from, &c.to, &c.setting, &c.channel, &c.frame}) {
      for (const char ch : *text) {
        EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << c.frame;
      }
    }
    EXPECT_FALSE(c.answer.empty()) << c.frame;
  }
}

// The tap on a bus of each interface kind: the program's exchange, a frame
// heard while it waited, and a report the sniffer step takes from the line.
class FrameTapTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      f.detectPacketInterface();
    } else {
      f.detectSerialAdapter();
    }
    f.adapter.setFrameTap(&monitor);
  }
  void arrive(const std::string& frame, std::int64_t afterMs) {
    if (GetParam()) {
      f.link.feed(busFramePacket(frame), f.clock.nowMs() + afterMs);
    } else {
      f.link.feed(frame, f.clock.nowMs() + afterMs);
    }
  }
  bool isRequest(std::span<const std::uint8_t> bytes) const {
    return GetParam() ? bytes.size() == 1 && bytes[0] == kPacketEnd : bytes.size() == kFrameLength;
  }

  BusFixture f;
  FrameMonitor monitor{[] { return 0; }};
};

TEST_P(FrameTapTest, ExchangesAndReportsBecomeRowsInTheirOrder) {
  int requests = 0;
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (!isRequest(bytes)) return;
    if (requests++ == 0) {
      arrive("<Z1.R1,LA-15>", 5);  // another zone's remote, while the program waits
      arrive("<R0.Z0,AL-13>", 20);
    } else {
      arrive("<R0.Z0,NL-03>", 5);
    }
  };
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 'L', 'A', 13), TransactResult::Ack);
  EXPECT_EQ(f.bus.BusTransact('Z', '0', 'L', 'A', 40), TransactResult::Refused);
  f.link.onWrite = nullptr;
  Sniffer sniffer;
  // The frame the exchange heard was shown then: the step that takes it
  // from the report path adds no second row; the line's frame comes after.
  arrive("<A1.R1,L2-20>", 0);
  for (int step = 0; step < 3; ++step) sniffer.SnifferStep(f.bus);
  EXPECT_EQ(shown(monitor.take()),
            (std::vector<Shown>{
                {"PC as R0", "Z0", "Level", "A", "13", "ack"},
                {"R1", "Z1", "Level", "A", "15", "report"},
                {"Z0", "PC as R0", "Level", "A", "13", "ack"},
                {"PC as R0", "Z0", "Level", "A", "40", "refused: INVALID VALUE"},
                {"Z0", "PC as R0", "Level", "A", "", "refused: INVALID VALUE"},
                {"R1", "A1", "Level", "2", "20", "report"},
            }));
}

TEST_P(FrameTapTest, AnUnansweredQueryAndTheLogStayAsWithoutTheTap) {
  EXPECT_EQ(f.bus.BusTransact('A', '3', 't', '1', kQueryValue), TransactResult::NoAnswer);
  EXPECT_EQ(shown(monitor.take()),
            (std::vector<Shown>{{"PC as R3", "A3", "Temperature", "1", "query", "no answer"}}));
  EXPECT_EQ(f.log.lines, std::vector<std::string>{"Request: <A3.R3,t1-?\?>"});
}

TEST_P(FrameTapTest, TheInstallationMonitorsExchangesReachTheTapAsTheMonitors) {
  // The monitor's exchanges write no traffic lines: the bus monitor is the
  // only place that shows them, and it names them as the monitor's.
  DeviceTable table;
  table.slots[0] = {'A', '1'};
  table.count = 1;
  KeyValueList stateTexts;
  MonitorOptions quiet;
  quiet.logEvents = false;
  InstallationMonitor installation(f.bus, table, stateTexts, f.clock, f.log, quiet);
  installation.setEnabled(true);
  f.log.lines.clear();
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (isRequest(bytes)) arrive("<R1.A1,As-00>", 5);
  };
  EXPECT_TRUE(installation.idleTick());
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (isRequest(bytes)) arrive("<R1.A1,At-41>", 5);
  };
  EXPECT_TRUE(installation.idleTick());
  // The technician's exchange after them is the program's again.
  f.link.onWrite = [&](std::span<const std::uint8_t> bytes) {
    if (isRequest(bytes)) arrive("<R1.A1,AL-12>", 5);
  };
  EXPECT_EQ(f.bus.BusTransact('A', '1', 'L', '1', kQueryValue), TransactResult::Ack);
  EXPECT_EQ(f.log.lines,
            (std::vector<std::string>{"Request: <A1.R1,L1-?\?>", "Response: <R1.A1,AL-12>"}));
  EXPECT_EQ(shown(monitor.take()),
            (std::vector<Shown>{{"monitor as R1", "A1", "Status", "1", "query", "ack"},
                                {"A1", "monitor as R1", "Status", "1", "00", "ack"},
                                {"monitor as R1", "A1", "Temperature", "1", "query", "ack"},
                                {"A1", "monitor as R1", "Temperature", "1", "41 °C", "ack"},
                                {"PC as R1", "A1", "Level", "1", "query", "ack"},
                                {"A1", "PC as R1", "Level", "1", "12", "ack"}}));
}

INSTANTIATE_TEST_SUITE_P(InterfaceKinds, FrameTapTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "PacketInterface" : "SerialAdapter";
                         });

TEST(FrameTapSerialTest, BytesAfterAFramesEndAreNoSecondRow) {
  BusFixture f;
  f.detectSerialAdapter();
  FrameMonitor monitor([] { return 0; });
  f.adapter.setFrameTap(&monitor);
  Sniffer sniffer;
  f.link.feed("<Z0.R0,LA-12>");
  ASSERT_TRUE(sniffer.SnifferStep(f.bus));
  f.link.feed("ab>");
  ASSERT_TRUE(sniffer.SnifferStep(f.bus));
  f.link.feed("<Z0.R0,");
  EXPECT_FALSE(sniffer.SnifferStep(f.bus));
  f.link.feed("LA-14>");
  ASSERT_TRUE(sniffer.SnifferStep(f.bus));
  EXPECT_EQ(shown(monitor.take()),
            (std::vector<Shown>{{"R0", "Z0", "Level", "A", "12", "report"},
                                {"R0", "Z0", "Level", "A", "14", "report"}}));
}

struct CsvFieldCase {
  std::string text;
  std::string field;
};

TEST(FrameMonitorCsvTest, FieldsAreQuotedOnlyWhereTheTextNeedsIt) {
  const std::vector<CsvFieldCase> cases = {
      {"Level", "Level"},
      {"", ""},
      {"<R0.Z0,AL-13>", "\"<R0.Z0,AL-13>\""},
      {"say \"on\"", "\"say \"\"on\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const CsvFieldCase& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
}

TEST(FrameMonitorCsvTest, AHeaderAndOneLinePerRowWithDateAndTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::int64_t t = 3723004;  // 01:02:03.004 on the first day of 1970
  FrameMonitor monitor([&t] { return t; });
  monitor.frame(FrameWay::Request, test::bytesOf("<Z0.R0,LA-40>"));
  monitor.frame(FrameWay::Answer, test::bytesOf("<R0.Z0,NL-03>"));
  const std::vector<FrameRow> rows = monitor.take();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(frameCsvHeader(), "time,from,to,setting,channel,value,answer,frame\r\n");
  EXPECT_EQ(frameCsvLine(rows[0]),
            "1970-01-01 01:02:03.004,PC as R0,Z0,Level,A,40,refused: INVALID "
            "VALUE,\"<Z0.R0,LA-40>\"\r\n");
  EXPECT_EQ(
      frameCsvLine(rows[1]),
      "1970-01-01 01:02:03.004,Z0,PC as R0,Level,A,,refused: INVALID VALUE,\"<R0.Z0,NL-03>\"\r\n");
  EXPECT_EQ(timeOfDayText(t), "01:02:03.004");
}

TEST(FrameMonitorTest, FiltersByDeviceAndSetting) {
  const std::vector<FrameRow> rows = play({sent("<Z0.R0,LA-13>"), answered("<R0.Z0,AL-13>"),
                                           heard("<A1.R1,t1-??>"), heard("<Z0.R0,LA-1")});
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<bool> z0 = {namesDevice(rows[0], "Z0"), namesDevice(rows[1], "Z0"),
                                namesDevice(rows[2], "Z0"), namesDevice(rows[3], "Z0")};
  EXPECT_EQ(z0, (std::vector<bool>{true, true, false, false}));
  EXPECT_TRUE(namesDevice(rows[2], "R1"));
  EXPECT_FALSE(namesDevice(rows[2], "R"));
  EXPECT_EQ(subjectName(rows[1]), "Level");
  EXPECT_EQ(subjectName(rows[2]), "Temperature");
  EXPECT_EQ(subjectName(rows[3]), "");
}

}  // namespace
}  // namespace mlink
