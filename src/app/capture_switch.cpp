#include "app/capture_switch.h"

#include "link/extra_links.h"

namespace mlink {
namespace {

// The switch keeps its link; a capture gets this stand-in, so that ending the
// capture never closes or destroys the link under the program.
class BorrowedLink final : public Link {
 public:
  explicit BorrowedLink(Link& link) : link_(link) {}
  FtStatus open(int deviceNumber) override { return link_.open(deviceNumber); }
  FtStatus close() override { return link_.close(); }
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override {
    return link_.read(buffer, wanted, got);
  }
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override {
    return link_.write(data, length, written);
  }
  FtStatus resetDevice() override { return link_.resetDevice(); }
  FtStatus setBaudRate(std::uint32_t baud) override { return link_.setBaudRate(baud); }
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override {
    return link_.setDataCharacteristics(dataBits, stopBits, parity);
  }
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override {
    return link_.setFlowControl(flow, xon, xoff);
  }
  FtStatus purge(std::uint32_t mask) override { return link_.purge(mask); }
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override {
    return link_.setTimeouts(readMs, writeMs);
  }
  std::string openProblem() const override { return link_.openProblem(); }

 private:
  Link& link_;
};

}  // namespace

CaptureSwitch::CaptureSwitch(Link& link, Clock& clock) : link_(link), clock_(clock) {}

CaptureSwitch::~CaptureSwitch() = default;

std::string CaptureSwitch::startCapture(const std::string& path) {
  stopCapture();
  std::string error;
  capture_ = wrapWithCapture(std::make_unique<BorrowedLink>(link_), path, clock_, error);
  if (!capture_) return error.empty() ? "cannot write " + path : error;
  path_ = path;
  // The capture's own notices (a full disk) reach the log like the link's.
  if (sink_) setLinkNoticeSink(*capture_, sink_);
  return {};
}

void CaptureSwitch::stopCapture() {
  capture_.reset();
  path_.clear();
}

void CaptureSwitch::setNoticeSink(LinkNoticeSink sink) {
  sink_ = sink;
  setLinkNoticeSink(link_, sink);
  if (capture_) setLinkNoticeSink(*capture_, std::move(sink));
}

}  // namespace mlink
