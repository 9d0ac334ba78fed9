#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus/bus_frame.h"
#include "bus/bus_transaction.h"
#include "bus/readings.h"
#include "bus/settings_table.h"
#include "devices/csv_text.h"

namespace mlink {

// What a frame on the bus is about: a row of the settings table, or one of
// the table of readings.
enum class FrameSubject : std::uint8_t { Unknown, Setting, Reading };

// What became of a frame: for the program's request, how its exchange ended;
// for any other frame, what the frame itself says.
enum class FrameAnswer : std::uint8_t {
  Pending,    // a request whose exchange has not ended yet
  Ack,        // acknowledged (an answer, or a device's acknowledgement of another's frame)
  Refused,    // refused, with the reason in `reason`
  Report,     // a frame a device put on the bus by itself
  NoAnswer,   // the request's exchange ended without one
  BadAnswer,  // what came was no answer, or no whole frame
  LinkError,  // the link failed during the exchange
};

// One frame as the decoded bus monitor keeps it: the bytes and what was
// known when it passed; the texts are made only when a row is shown.
struct FrameRow {
  std::int64_t timeMs = 0;  // wall clock, milliseconds since 1970
  std::array<std::uint8_t, kFrameLength> bytes{};
  FrameWay way = FrameWay::Heard;
  FrameAnswer answer = FrameAnswer::Pending;
  FrameSubject subject = FrameSubject::Unknown;
  SettingId setting = SettingId::Source;  // with FrameSubject::Setting
  ReadingId reading = ReadingId::Status;  // with FrameSubject::Reading
  char channel = 0;                       // of the subject: an answer's is its request's
  char reason = 0;                        // of a refusal (byte 11 of the refusing frame)
  // A request, and the answer its exchange took: who asked it. A heard
  // frame to a wall remote's address may be for the remote or for the
  // program, which speaks as the remote: none is named.
  std::optional<FrameAsker> asker;

  bool operator==(const FrameRow&) const = default;
};

// A row's columns as the table and the export show them.
struct FrameCells {
  // "R0", "Z2": bytes 4 and 5; "PC as R0" for the program's request,
  // "monitor as R0" for the installation monitor's; empty for a frame that
  // is no frame.
  std::string from;
  std::string to;       // bytes 1 and 2, so named too for an answer the program took
  std::string setting;  // "Level", "Temperature"; empty when unknown
  std::string channel;
  std::string value;   // in the device's units, as "mlink read" prints them; "query" for "??"
  std::string answer;  // "ack", "refused: INVALID VALUE", "report", "no answer", ...
  std::string frame;   // the frame's characters as the traffic log shows them
};
FrameCells cellsOf(const FrameRow& row);

// The subject's name alone, for filtering without making every text.
std::string subjectName(const FrameRow& row);
// Whether the frame names `address` ("Z0") as its sender or addressee.
bool namesDevice(const FrameRow& row, std::string_view address);
// The frame's sender and addressee as its bytes name them ("R0", "Z2"),
// whoever spoke as the sender; empty for a frame that is no frame.
std::pair<std::string, std::string> partiesOf(const FrameRow& row);

// Local time of day "14:03:27.481", and date and time "2026-12-17 14:03:27.481".
std::string timeOfDayText(std::int64_t epochMs);
std::string dateTimeText(std::int64_t epochMs);

// The export: a header row, then one line per row, each field quoted as
// RFC 4180 asks when it holds a comma, a quote or a line break, lines ended
// by CR LF.
std::string frameCsvHeader();
std::string frameCsvLine(const FrameRow& row);

// The decoded bus monitor's tap: turns every frame the transactions and the
// sniffer step meet into a row, in the order they met them. A request's row
// waits for its exchange to end; `take` hands over every row so far (a
// request still open then, such as a raw command's that got nothing back,
// counts as unanswered).
//
// A row says only what is known of its frame: a request or a report names
// its setting by its own bytes; an answer does not repeat what it answers,
// so it is named by the request it answered by the answer rule (the one its
// transaction took it for), and any other answer, such as a zone's
// acknowledgement of its wall remote or an answer that came after its wait,
// is an answer of its device without a setting. The frame before it is no
// guide: the program and the wall remote speak from the same address.
class FrameMonitor final : public FrameTap {
 public:
  // `now`: the wall clock's time for each row, in milliseconds since 1970.
  explicit FrameMonitor(std::function<std::int64_t()> now);

  void frame(FrameWay way, std::span<const std::uint8_t> bytes) override;
  void exchangeEnded(TransactResult result) override;
  void askedBy(FrameAsker asker) override { asker_ = asker; }

  std::vector<FrameRow> take();
  bool empty() const { return rows_.empty(); }

 private:
  void closeOpen(FrameAnswer answer, char reason = 0);

  std::function<std::int64_t()> now_;
  std::vector<FrameRow> rows_;
  std::optional<std::size_t> open_;  // the request whose exchange runs
  FrameAsker asker_ = FrameAsker::Program;
};

}  // namespace mlink
