/*
 * Collects bus traffic as rows and turns the rows into table cells and CSV text.
 * FrameMonitor::frame classifies the bytes, names their subject from the settings or readings
 * table where it can, and appends the row; open_ remembers which row is the request still waiting.
 * That request is closed by its answer, by exchangeEnded, by the next request or by take,
 * whichever comes first. askedBy has to come before the request it applies to, because frame
 * copies asker_ at that moment. Text is made later, by cellsOf and the other free functions, from
 * the stored row.
 */
#include "diagnostics/frame_monitor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "bus/answer_rule.h"
#include "bus/log.h"

namespace mlink {
namespace {

// Checks only the four fixed marks; between them, as in "<Z0.R0,", the addressee stands at 1 and 2
// and the sender at 4 and 5. The readers of addresses and values below test this first, since
// those positions mean nothing in other bytes.
bool framed(const std::array<std::uint8_t, kFrameLength>& b) {
  return b[0] == '<' && b[3] == '.' && b[6] == ',' && b[12] == '>';
}

std::string printable(std::span<const std::uint8_t> bytes) {
  std::string text;
  appendLogBytes(text, bytes);
  return text;
}

// The settings row a frame to a device of `type` is about: the one of its
// parameter on its channel (a query's or a set's), or the only row of that
// parameter whatever the channel.
const Setting* settingOf(char type, char parameter, char channel) {
  // Remembers the latest row that fits by type and parameter but not by channel; the count decides
  // whether it may stand in.
  const Setting* only = nullptr;
  int rows = 0;
  for (const Setting& s : settingsTable()) {
    if (letterOf(s.type) != type || s.parameter != parameter) continue;
    if (s.queryChannels.find(channel) != std::string_view::npos || s.setChannel == channel) {
      return &s;
    }
    only = &s;
    ++rows;
  }
  // With two or more such rows the channel would be needed to tell them apart, so no setting is
  // named.
  return rows == 1 ? only : nullptr;
}

}  // namespace

FrameMonitor::FrameMonitor(std::function<std::int64_t()> now) : now_(std::move(now)) {}

void FrameMonitor::frame(FrameWay way, std::span<const std::uint8_t> bytes) {
  FrameRow row;
  row.timeMs = now_ ? now_() : 0;
  row.way = way;
  // A short frame keeps the fill byte in its unused places and a long one is cut at kFrameLength,
  // so each row has the same size.
  row.bytes.fill(kResponseFill);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kFrameLength), row.bytes.begin());
  // A new request ends whatever the last one still waited for.
  if (way == FrameWay::Request && open_) closeOpen(FrameAnswer::NoAnswer);

  const BusFrame f = BusFrame::fromBytes(row.bytes);
  if (way == FrameWay::Request) row.asker = asker_;
  if (!framed(row.bytes)) {
    row.answer = way == FrameWay::Request ? FrameAnswer::Pending : FrameAnswer::BadAnswer;
  } else if (isAnswerMark(f.marker())) {
    row.answer = f.acknowledged() ? FrameAnswer::Ack : FrameAnswer::Refused;
    if (f.refused()) row.reason = f.reason();
    if (way == FrameWay::Answer && open_) {
      // This reference must not be used after the push_back below, which may move the rows.
      const FrameRow& request = rows_[*open_];
      if (roleOf(BusFrame::fromBytes(request.bytes), f) == FrameRole::Answer) {
        row.subject = request.subject;
        row.setting = request.setting;
        row.reading = request.reading;
        row.channel = request.channel;
        row.asker = request.asker;
      } else {
        // In the answer's place, an answer between two other devices is
        // shown as it came, but it answers nothing the program asked.
        row.answer = FrameAnswer::BadAnswer;
        // The reason was set above if the foreign answer was a refusal; a bad answer carries none.
        row.reason = 0;
      }
    }
  } else {
    row.channel = f.channel();
    // A frame to a wall remote is about its zone's setting when the remote
    // has none of that parameter (the zone telling its remote's display).
    const Setting* s = settingOf(f.type(), f.parameter(), f.channel());
    if (!s && f.type() == letterOf(DeviceType::WallRemote))
      s = settingOf(static_cast<char>(row.bytes[4]), f.parameter(), f.channel());
    if (s) {
      row.subject = FrameSubject::Setting;
      row.setting = s->id;
    } else if (const Reading* r = readingOf(f.type(), f.parameter(), f.channel())) {
      row.subject = FrameSubject::Reading;
      row.reading = r->id;
    }
    // A frame in the answer's place that is no answer: the transaction
    // showed the first that came because nothing fitted.
    row.answer = way == FrameWay::Request  ? FrameAnswer::Pending
                 : way == FrameWay::Answer ? FrameAnswer::BadAnswer
                                           : FrameAnswer::Report;
  }

  rows_.push_back(row);
  if (way == FrameWay::Request) {
    // Kept as an index because a pointer would dangle once rows_ grows.
    open_ = rows_.size() - 1;
  } else if (way == FrameWay::Answer && open_ &&
             (row.answer == FrameAnswer::Ack || row.answer == FrameAnswer::Refused)) {
    // Closing here hands the refusal's reason to the request; exchangeEnded has none to give, and
    // finds nothing open afterwards. A bad answer leaves the request open for exchangeEnded to
    // settle.
    closeOpen(row.answer, row.reason);
  }
}

void FrameMonitor::exchangeEnded(TransactResult result) {
  if (!open_) return;
  switch (result) {
    case TransactResult::Ack:
      closeOpen(FrameAnswer::Ack);
      break;
    case TransactResult::Refused:
      closeOpen(FrameAnswer::Refused);
      break;
    case TransactResult::NoAnswer:
      closeOpen(FrameAnswer::NoAnswer);
      break;
    case TransactResult::BadAnswer:
      closeOpen(FrameAnswer::BadAnswer);
      break;
    case TransactResult::LinkError:
      closeOpen(FrameAnswer::LinkError);
      break;
  }
}

void FrameMonitor::closeOpen(FrameAnswer answer, char reason) {
  if (!open_) return;
  FrameRow& request = rows_[*open_];
  request.answer = answer;
  if (reason) request.reason = reason;
  open_.reset();
}

std::vector<FrameRow> FrameMonitor::take() {
  // Must come before the rows are handed over: open_ is an index into rows_ and would point past
  // the end of the emptied list.
  closeOpen(FrameAnswer::NoAnswer);
  return std::exchange(rows_, {});
}

std::string subjectName(const FrameRow& row) {
  switch (row.subject) {
    case FrameSubject::Unknown:
      return {};
    case FrameSubject::Setting:
      return std::string(setting(row.setting).fileKey);
    case FrameSubject::Reading:
      return std::string(reading(row.reading).name);
  }
  return {};
}

bool namesDevice(const FrameRow& row, std::string_view address) {
  // The size test also guards the reads of address[0] and address[1] below.
  if (!framed(row.bytes) || address.size() != 2) return false;
  const auto is = [&](std::size_t at) {
    return static_cast<char>(row.bytes[at]) == address[0] &&
           static_cast<char>(row.bytes[at + 1]) == address[1];
  };
  return is(1) || is(4);
}

std::pair<std::string, std::string> partiesOf(const FrameRow& row) {
  if (!framed(row.bytes)) return {};
  // Sender first, though the bytes have it second: "<Z0.R0," gives {"R0", "Z0"}.
  return {printable(std::span(row.bytes).subspan(4, 2)),
          printable(std::span(row.bytes).subspan(1, 2))};
}

namespace {

std::string_view askerName(FrameAsker asker) {
  switch (asker) {
    case FrameAsker::Program:
      return "PC as ";
    case FrameAsker::Monitor:
      return "monitor as ";
  }
  return {};
}

std::string valueOf(const FrameRow& row, const BusFrame& f) {
  const bool answer = isAnswerMark(f.marker());
  // Byte 11 of a refusal is the reason, not a value digit; answerOf shows it instead.
  if (answer && f.refused()) return {};
  if (!answer && f.tens() == '?' && f.ones() == '?') return "query";
  std::string raw = printable(std::span(row.bytes).subspan(10, 2));
  switch (row.subject) {
    case FrameSubject::Setting: {
      const Setting& s = setting(row.setting);
      const int v = s.digits == AnswerDigits::One ? f.digit() : f.value();
      // From kQueryValue up the number is not taken as a setting's value, so the characters are
      // shown as they came.
      if (v >= kQueryValue) return raw;
      std::string text = valueText(s, v);
      return text.empty() ? std::to_string(v) : text;
    }
    case FrameSubject::Reading:
      return readingText(reading(row.reading), f.tens(), f.ones());
    case FrameSubject::Unknown:
      break;
  }
  return raw;
}

std::string answerOf(const FrameRow& row) {
  switch (row.answer) {
    case FrameAnswer::Pending:
      return {};
    case FrameAnswer::Ack:
      return "ack";
    case FrameAnswer::Refused: {
      // The reason can be 0 when exchangeEnded alone closed the request; a code without a text
      // shows just "refused".
      const std::string_view reason = refusalReason(row.reason);
      return reason.empty() ? "refused" : "refused: " + std::string(reason);
    }
    case FrameAnswer::Report:
      return "report";
    case FrameAnswer::NoAnswer:
      return "no answer";
    case FrameAnswer::BadAnswer:
      if (row.way == FrameWay::Request) return "bad answer";
      return framed(row.bytes) ? "not the answer" : "no frame";
    case FrameAnswer::LinkError:
      return "link error";
  }
  return {};
}

}  // namespace

FrameCells cellsOf(const FrameRow& row) {
  FrameCells cells;
  cells.answer = answerOf(row);
  // Cuts after the first ">", so the fill is hidden: with it at position 12, 13 bytes are shown.
  // Without one, the whole array is.
  std::span<const std::uint8_t> shown(row.bytes);
  if (const auto end = std::find(row.bytes.begin(), row.bytes.end(), '>'); end != row.bytes.end()) {
    shown = shown.first(static_cast<std::size_t>(end - row.bytes.begin()) + 1);
  }
  cells.frame = printable(shown);
  // Other bytes have no positions to read, so only the answer and frame columns are filled.
  if (!framed(row.bytes)) return cells;
  const BusFrame f = BusFrame::fromBytes(row.bytes);
  auto [from, to] = partiesOf(row);
  cells.from = std::move(from);
  cells.to = std::move(to);
  // Only a frame the program sent, or the answer its exchange took, is known
  // to be the program's: a wall remote speaks from the same address.
  if (row.asker && row.way == FrameWay::Request) {
    cells.from.insert(0, askerName(*row.asker));
  } else if (row.asker && row.way == FrameWay::Answer) {
    cells.to.insert(0, askerName(*row.asker));
  }
  cells.setting = subjectName(row);
  if (row.channel) appendLogByte(cells.channel, static_cast<std::uint8_t>(row.channel));
  cells.value = valueOf(row, f);
  return cells;
}

namespace {

std::tm localTime(std::int64_t epochMs, int& ms) {
  std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
  ms = static_cast<int>(epochMs % 1000);
  // Division rounds toward zero, so a time before 1970 needs a borrow: -1 gives 0 s and -1 ms,
  // which becomes -1 s and 999 ms.
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

std::string timeOfDayText(std::int64_t epochMs) {
  int ms = 0;
  const std::tm tm = localTime(epochMs, ms);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

std::string dateTimeText(std::int64_t epochMs) {
  int ms = 0;
  const std::tm tm = localTime(epochMs, ms);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

std::string frameCsvHeader() {
  return "time,from,to,setting,channel,value,answer,frame\r\n";
}

std::string frameCsvLine(const FrameRow& row) {
  const FrameCells c = cellsOf(row);
  std::string line = csvField(dateTimeText(row.timeMs));
  // The order must match frameCsvHeader, which names the columns separately.
  for (const std::string* field :
       {&c.from, &c.to, &c.setting, &c.channel, &c.value, &c.answer, &c.frame}) {
    line += ',';
    line += csvField(*field);
  }
  return line + "\r\n";
}

}  // namespace mlink
