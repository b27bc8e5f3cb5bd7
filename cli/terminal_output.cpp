// Fleet output on a terminal: finished devices and notices scroll; below them a live area of
// the devices in flight and the run's total, never taller than the terminal.
#include "cli/terminal_output.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "cli/display_text.h"
#include "cli/summary_table.h"
#include "fleet/device_text.h"
#include "platform/terminal.h"

namespace ostrel::cli {
namespace {

// Redrawing on every progress step of 32 devices would flood a slow terminal.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// What is taken when the terminal does not say: the size every terminal can show.
constexpr TerminalSize kFallbackSize{80, 24};

std::string Rate(double bytes_per_second) {
  char text[32];
  if (bytes_per_second >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f MB/s", bytes_per_second / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f kB/s", bytes_per_second / 1e3);
  }
  return text;
}

std::string Duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

size_t Characters(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Cut at a character boundary, an ellipsis saying so: a line wider than the terminal would
// wrap and break the count of rows to redraw.
std::string Fit(std::string text, size_t width) {
  if (Characters(text) <= width) return text;
  if (width == 0) return {};
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters == width) return text.substr(0, i) + "…";
  }
  return text;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

std::string Shown(std::string_view device_text) {
  return DisplayLatin1(WithoutTrailingBlanks(device_text));
}

// Still identifying before sending, then by the share of the image sent, the longest in
// flight first where those are equal.
bool IsBehind(const LiveLine& line, const LiveLine& other) {
  const auto sent = [](const LiveLine& live) {
    return live.bytes_total == 0
               ? 0.0
               : static_cast<double>(live.bytes) / static_cast<double>(live.bytes_total);
  };
  return std::tuple(line.part.has_value(), sent(line), line.started) <
         std::tuple(other.part.has_value(), sent(other), other.started);
}

}  // namespace

std::string FormatLiveLine(const LiveLine& line, std::chrono::steady_clock::time_point now,
                           size_t width) {
  std::string text = DisplayText(line.device) + "  " +
                     (line.name.empty() ? "?" : Shown(line.name)) + "  " +
                     (line.part ? PartName(*line.part) : "identify");
  if (line.bytes_total == 0) {
    if (!line.status.empty()) text += "  " + DisplayText(line.status);
    return Fit(std::move(text), width);
  }
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", BytePercent(line.bytes, line.bytes_total));
  text += "  " + std::string(percent);
  const double elapsed = Seconds(now - line.started);
  if (line.bytes > 0 && elapsed > 0) {
    const double rate = static_cast<double>(line.bytes) / elapsed;
    text += "  " + Rate(rate);
    // The time left is the image's: what the device does with it afterwards has no rate.
    if (line.bytes >= line.bytes_total) {
      text += "  writing…";
    } else {
      text += "  " + Duration(static_cast<double>(line.bytes_total - line.bytes) / rate) + " left";
    }
  }
  return Fit(std::move(text), width);
}

// A large run's counts take the room that the rate and the time left need: where the line
// would be cut, the counts that are zero go first, as nothing is lost by leaving them out,
// then the rate, so that the time left stays.
std::string FormatTotalLine(const RunTotals& totals, size_t width) {
  const auto text = [&totals](bool zeros, bool rate) {
    std::string counts = std::to_string(totals.done) + " done";
    const auto count = [&](int value, const char* what) {
      if (zeros || value != 0) counts += ", " + std::to_string(value) + what;
    };
    count(totals.failed, " failed");
    count(totals.skipped, " skipped");
    counts += ", " + std::to_string(totals.in_flight) + " in flight";
    if (totals.queued) count(*totals.queued, " queued");
    if (rate && totals.bytes_per_second > 0) counts += "  " + Rate(totals.bytes_per_second);
    if (totals.seconds_left) counts += "  " + Duration(*totals.seconds_left) + " left";
    return counts;
  };
  for (const auto& [zeros, rate] : {std::pair{true, true}, {false, true}, {false, false}}) {
    if (std::string line = text(zeros, rate); Characters(line) <= width) return line;
  }
  return Fit(text(false, false), width);
}

TerminalOutput::TerminalOutput(std::FILE* out, std::string nothing_found,
                               std::optional<TerminalSize> size)
    : out_(out), nothing_found_(std::move(nothing_found)), size_(size) {}

TerminalSize TerminalOutput::Size() const {
  TerminalSize size = size_ ? *size_ : SizeOfTerminal(out_).value_or(kFallbackSize);
  if (size.columns < 2) size.columns = kFallbackSize.columns;
  if (size.rows < 3) size.rows = kFallbackSize.rows;
  return size;
}

LiveLine* TerminalOutput::Find(std::string_view device) {
  const auto found = live_.find(device);
  return found == live_.end() ? nullptr : &found->second;
}

std::vector<const LiveLine*> TerminalOutput::Slowest(size_t count) const {
  std::vector<const LiveLine*> lines;
  lines.reserve(live_.size());
  for (const auto& [device, line] : live_) lines.push_back(&line);
  count = std::min(count, lines.size());
  std::partial_sort(
      lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count), lines.end(),
      [](const LiveLine* line, const LiveLine* other) { return IsBehind(*line, *other); });
  lines.resize(count);
  return lines;
}

// The run's rate is that of the devices sending now; its time left counts the bytes still to
// go to them and to every device queued behind them, each taking the image as a whole.
RunTotals TerminalOutput::Totals(std::chrono::steady_clock::time_point now) const {
  RunTotals totals;
  totals.done = counts_.ok;
  totals.failed = counts_.failed;
  totals.skipped = counts_.skipped;
  totals.in_flight = static_cast<int>(live_.size());
  if (planned_) totals.queued = std::max(0, *planned_ - started_ - never_started_);
  uint64_t remaining = 0;
  for (const auto& [device, line] : live_) {
    const double elapsed = Seconds(now - line.started);
    if (line.bytes > 0 && elapsed > 0) {
      totals.bytes_per_second += static_cast<double>(line.bytes) / elapsed;
    }
    const uint64_t total = line.bytes_total > 0 ? line.bytes_total : image_bytes_;
    remaining += total - std::min(total, line.bytes);
  }
  if (image_bytes_ > 0 && totals.bytes_per_second > 0) {
    remaining += static_cast<uint64_t>(totals.queued.value_or(0)) * image_bytes_;
    totals.seconds_left = static_cast<double>(remaining) / totals.bytes_per_second;
  }
  return totals;
}

// Back to the area's first row, counted at the terminal's width now: one that reflows a
// narrowed window wraps the lines drawn at the old width. The carriage return first, since
// the terminal's echo of ^C may have moved the cursor off its column.
void TerminalOutput::Erase() {
  const size_t columns = static_cast<size_t>(Size().columns);
  size_t rows = 0;
  for (const size_t characters : drawn_)
    rows += std::max<size_t>(1, (characters + columns - 1) / columns);
  if (rows > 0) {
    std::fprintf(out_, "\r\x1b[%zuA\x1b[J", rows);
  } else {
    std::fputs("\r\x1b[J", out_);
  }
  drawn_.clear();
}

size_t TerminalOutput::Width() const { return static_cast<size_t>(Size().columns) - 1; }

// The live area leaves the top row and the one the cursor rests on: taller, it would scroll
// its own top into the history, where no erase reaches it; and an erase from the top left
// corner is a whole screen cleared, which some terminals (tmux) keep in the history.
void TerminalOutput::Draw() {
  const auto now = std::chrono::steady_clock::now();
  last_draw_ = now;
  // A scan lists no devices beforehand and shows only those that answer.
  if (!planned_ && live_.empty()) {
    std::fflush(out_);
    return;
  }
  const TerminalSize size = Size();
  const size_t width = static_cast<size_t>(size.columns) - 1;
  const size_t room = static_cast<size_t>(size.rows) - 2;
  const auto line = [&](const std::string& text) {
    std::fprintf(out_, "\x1b[2K%s\n", text.c_str());
    drawn_.push_back(Characters(text));
  };
  for (const LiveLine* device : Slowest(room - 1)) line(FormatLiveLine(*device, now, width));
  line(FormatTotalLine(Totals(now), width));
  std::fflush(out_);
}

void TerminalOutput::DrawSoon() {
  if (std::chrono::steady_clock::now() - last_draw_ < kRedrawInterval) return;
  Erase();
  Draw();
}

// Each cut to the width: the whole text is in the plain and JSON output, the record and the
// trace, and a line that wrapped here would push the live area's top into the history.
void TerminalOutput::Above(const std::string& lines) {
  Erase();
  const size_t width = Width();
  for (size_t start = 0; start < lines.size();) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    std::fputs((Fit(lines.substr(start, end - start), width) + "\n").c_str(), out_);
    start = end + 1;
  }
  Draw();
}

void TerminalOutput::On(const FleetEvent& event) {
  std::visit([this](const auto& report) { Show(report); }, event);
}

void TerminalOutput::Show(const fleet_event::Planned& planned) {
  planned_ = static_cast<int>(planned.devices.size());
}

void TerminalOutput::Show(const fleet_event::Started& started) {
  const std::string_view device = started.device;
  LiveLine* line = Find(device);
  if (line == nullptr) {
    line = &live_[std::string(device)];
    line->device = device;
    ++started_;
  }
  line->part = started.part;
  line->bytes = line->bytes_total = 0;
  line->status.clear();
  line->started = std::chrono::steady_clock::now();
  // Thousands of devices start at once; one redraw shows them.
  DrawSoon();
}

void TerminalOutput::Show(const fleet_event::StatusReport& status) {
  if (LiveLine* line = Find(status.device)) line->status = status.text;
  DrawSoon();
}

void TerminalOutput::Show(const fleet_event::Progress& progress) {
  LiveLine* line = Find(progress.device);
  if (line == nullptr) return;
  line->bytes = progress.bytes;
  line->bytes_total = progress.bytes_total;
  if (progress.bytes_total > 0) image_bytes_ = progress.bytes_total;
  DrawSoon();
}

void TerminalOutput::Show(const fleet_event::Identified& identified) {
  if (LiveLine* line = Find(identified.device)) line->name = identified.name;
  DrawSoon();
}

void TerminalOutput::Show(const fleet_event::Warning& warning) {
  Above(WarningLine(warning.device, warning.text));
}

void TerminalOutput::Show(const fleet_event::Retry& retry) {
  Above(RetryLine(retry.device, retry.retry));
}

// One line that stays for each device: who it is and how it ended.
void TerminalOutput::Show(const fleet_event::Result& ended) {
  const DeviceResult& result = ended.result;
  if (live_.erase(result.device) == 0) ++never_started_;
  switch (result.outcome) {
    case DeviceOutcome::kCompleted:
      ++counts_.ok;
      break;
    case DeviceOutcome::kFailed:
      ++counts_.failed;
      break;
    case DeviceOutcome::kSkipped:
      ++counts_.skipped;
      break;
  }
  std::string text = DisplayText(result.device);
  if (!result.name.empty()) text += "  " + Shown(result.name);
  if (!result.version_before.empty()) text += "  " + Shown(result.version_before);
  Above(text + "  " + DisplayText(ResultText(result)) + "\n");
}

void TerminalOutput::Show(const fleet_event::NoAnswer& no_answer) {
  Above(NoAnswerLine(no_answer.device, no_answer.reason));
}

void TerminalOutput::Notice(std::string_view text) { Above(NoticeLine(text)); }

void TerminalOutput::Show(const fleet_event::Summary& summary) {
  Erase();
  live_.clear();
  std::fprintf(out_, "\n%s", SummaryText(summary.results, nothing_found_, Width()).c_str());
  std::fflush(out_);
}

}  // namespace ostrel::cli
