// Serving the device's side of the protocol: frames in, acknowledgements and replies out.
#include "sim/device_simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "link/slip.h"
#include "sim/device_paths.h"
#include "sim/tcp_connection.h"
#include "sim/device_state.h"
#include "sim/packet_assembler.h"
#include "sim/reply_builder.h"
#include "sim/request_checker.h"
#include "sim/request_frame_reader.h"
#include "sim/result_codes.h"

namespace ostrel {

struct DeviceSimulator::Session {
  Session(int fd, uint32_t number, const SimOptions& options, const FirmwareStore& store)
      : connection(fd), number(number), assembler(options.device_address), state(options, store) {}

  TcpConnection connection;
  uint32_t number;
  PacketAssembler assembler;
  RequestFrameReader reader;
  DeviceState state;
  uint32_t frames = 0;
  bool silent = false;  // nothing more goes out on this connection
};

namespace {

constexpr size_t kReadChunk = 4096;

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<std::string> PrepareOutputDir(const std::string& requested, std::string& error) {
  if (requested.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ostrel-devsim-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error = ErrnoText("cannot create a temporary output folder");
      return std::nullopt;
    }
    return pattern;
  }
  std::error_code ec;
  std::filesystem::create_directories(requested, ec);
  if (!std::filesystem::is_directory(requested, ec)) {
    error = "cannot use output folder " + requested;
    return std::nullopt;
  }
  return requested;
}

std::vector<ItemSummary> Summarise(const std::vector<RequestItem>& items) {
  std::vector<ItemSummary> summaries;
  for (const RequestItem& item : items) {
    ItemSummary summary;
    summary.tag = item.tag;
    summary.value = item.value;
    summary.length = static_cast<uint32_t>(item.bytes.size());
    if (item.tag != 0x01) {
      summary.text = LoggableText(item.bytes);
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace

DeviceSimulator::DeviceSimulator(SimOptions options)
    : options_(std::move(options)), store_(std::string()) {}

DeviceSimulator::~DeviceSimulator() {
  Stop();
  if (listen_fd_ >= 0) {
    close(listen_fd_);
  }
  if (wake_fd_ >= 0) {
    close(wake_fd_);
  }
}

bool DeviceSimulator::Start() {
  if (thread_.joinable() || listen_fd_ >= 0) {
    start_error_ = "already started";
    return false;
  }
  // Bound first: a fleet's device names its log and folder after the port it got.
  if (!Listen()) {
    return false;
  }
  const auto fail = [this](std::string error) {
    start_error_ = std::move(error);
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  };
  std::string out_dir = options_.out_dir;
  std::string log_path = options_.log_path;
  if (options_.per_device_paths) {
    const std::string tag = DeviceTag(options_.listen_address, port_);
    out_dir = out_dir.empty() ? out_dir : DeviceOutDir(out_dir, tag);
    log_path = log_path.empty() ? log_path : DeviceLogPath(log_path, tag);
  }
  std::string error;
  const auto dir = PrepareOutputDir(out_dir, error);
  if (!dir) {
    return fail(error);
  }
  store_ = FirmwareStore(*dir);
  if (!log_path.empty()) {
    log_ = std::make_unique<RequestLogFile>(log_path);
    if (!log_->is_open()) {
      return fail("cannot open log file " + log_path);
    }
  }
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    return fail(ErrnoText("cannot create the wake-up descriptor"));
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

bool DeviceSimulator::Listen() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.listen_address.c_str(), &address.sin_addr) != 1) {
    start_error_ = "bad listen address " + options_.listen_address;
    return false;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  socklen_t length = sizeof(address);
  if (listen_fd_ < 0 ||
      setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    start_error_ = ErrnoText("cannot listen on " + options_.listen_address + ":" +
                             std::to_string(options_.port));
    if (listen_fd_ >= 0) {
      close(listen_fd_);
      listen_fd_ = -1;
    }
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

void DeviceSimulator::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The server thread blocks in recv on it; a shut-down socket ends that wait.
    if (active_ != nullptr) {
      active_->Shutdown();
    }
  }
  changed_.notify_all();
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof(one));
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool DeviceSimulator::Stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void DeviceSimulator::Run() {
  while (!Stopping()) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::cerr << "devsim: " << ErrnoText("poll") << "\n";
      return;
    }
    if (entries[1].revents != 0) {
      return;
    }
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Replies are small and each is awaited; they go out at once.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      Serve(fd);
    }
  }
}

void DeviceSimulator::Serve(int fd) {
  uint32_t number = 0;
  Session session(fd, 0, options_, store_);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      return;
    }
    session.number = number = ++connections_;
    active_ = &session.connection;
  }
  bool peer_closed = false;
  bool dropped = false;
  // One blocking recv per read and no poll beside it: Stop wakes it by shutting the socket.
  std::vector<uint8_t> buffer(kReadChunk);
  while (!dropped) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      peer_closed = !Stopping();
      break;
    }
    dropped = !session.reader.Feed(
        std::span(buffer.data(), static_cast<size_t>(got)),
        [&](std::span<const uint8_t> frame) { return HandleFrame(session, frame); },
        [&](std::string problem) {
          RequestRecord record;
          record.time = std::chrono::system_clock::now();
          record.connection = number;
          record.name = "none";
          record.reply = "none";
          record.violations.push_back(std::move(problem));
          Record(std::move(record));
        });
  }
  if (auto partial = session.assembler.TakePartial()) {
    if (peer_closed) {
      partial->violations.push_back("the connection closed after " +
                                    std::to_string(partial->bytes.size()) + " of " +
                                    std::to_string(partial->packet_length) + " bytes");
    }
    Answer(session, *partial);
  }
  session.connection.Shutdown();
  std::lock_guard lock(mutex_);
  active_ = nullptr;
}

bool DeviceSimulator::HandleFrame(Session& session, std::span<const uint8_t> wire_frame) {
  ++frames_received_;
  ++session.frames;
  if (options_.close_after_frames != 0 && session.frames >= options_.close_after_frames) {
    return false;
  }
  if (options_.stop_ack_after != 0 && session.frames > options_.stop_ack_after) {
    session.silent = true;
  }
  FrameResult result = session.assembler.AddFrame(wire_frame);
  if (result.acknowledge && !SendFrame(session, kAcknowledgeFrame, false)) {
    return false;
  }
  for (AssembledPacket& packet : result.finished) {
    if (!Answer(session, packet)) {
      return false;
    }
  }
  return true;
}

bool DeviceSimulator::Answer(Session& session, AssembledPacket& packet) {
  RequestRecord record;
  record.time = std::chrono::system_clock::now();
  record.connection = session.number;
  record.frames = packet.frames;
  record.packet_length = packet.packet_length;
  record.violations = std::move(packet.violations);
  record.name = "none";

  if (packet.outcome == PacketOutcome::kStray || packet.outcome == PacketOutcome::kCutOff) {
    record.reply = packet.outcome == PacketOutcome::kCutOff ? "closed" : "none";
    Record(std::move(record));
    return true;
  }
  if (packet.outcome == PacketOutcome::kUnreadable || packet.bytes.size() < 2) {
    // Without a command_id there is nothing to echo; the device calls it illegal.
    if (packet.bytes.size() < 2 && packet.outcome != PacketOutcome::kUnreadable) {
      record.violations.push_back("a packet of " + std::to_string(packet.bytes.size()) +
                                  " bytes carries no command_id");
    }
    record.reply = "illegal";
    return Reply(session, std::move(record), kIllegalCommandFrame);
  }

  const CheckedRequest checked = CheckRequestPacket(packet.bytes, packet.bulk_flag);
  record.command_id = checked.command_id;
  record.name = checked.request ? std::string(checked.request->name) : "unknown";
  record.items = Summarise(checked.items);
  record.violations.insert(record.violations.end(), checked.violations.begin(),
                           checked.violations.end());
  const uint16_t id = checked.command_id;
  const uint32_t occurrence = ++occurrences_[id];
  const auto fault = [&](FaultKind kind) {
    return FindFault(options_.faults, kind, id, occurrence);
  };

  DeviceAnswer answer;
  const auto forced = fault(FaultKind::kResult);
  if (!record.violations.empty()) {
    answer.result = kResultMalformed;
  } else if (forced && *forced < 0) {
    answer.result = static_cast<int32_t>(*forced);  // refused: the device state stays
  } else {
    answer = session.state.Handle(checked);
    if (forced) {
      answer.result = static_cast<int32_t>(*forced);
    }
  }
  record.violations.insert(record.violations.end(), answer.violations.begin(),
                           answer.violations.end());
  record.stored_file = answer.stored_file;

  if (const auto delay = fault(FaultKind::kDelay);
      delay && !Sleep(std::chrono::milliseconds(*delay))) {
    return false;
  }
  if (fault(FaultKind::kNoReply)) {
    record.reply = "none";
    Record(std::move(record));
    return true;
  }
  if (fault(FaultKind::kIllegal)) {
    record.reply = "illegal";
    return Reply(session, std::move(record), kIllegalCommandFrame);
  }
  ReplyContent content;
  content.result = answer.result;
  content.bad_first_item = fault(FaultKind::kBadFirstItem).has_value();
  if (answer.data) {
    content.data = std::span<const uint8_t>(*answer.data);
  }
  std::vector<uint8_t> reply = BuildReplyPacket(id, packet.bytes, content);
  record.reply = content.bad_first_item ? "bad-first-item" : "reply";
  if (const auto cut = fault(FaultKind::kTruncate);
      cut && *cut < static_cast<int64_t>(reply.size())) {
    reply.resize(static_cast<size_t>(*cut));
    record.reply = "truncated";
  }
  record.result = answer.result;
  const auto wire = SlipEncode(BuildReplyLinkFrame(reply, packet.source, options_.own_address));
  if (!wire) {
    Record(std::move(record));
    return false;
  }
  return Reply(session, std::move(record), *wire);
}

bool DeviceSimulator::Reply(Session& session, RequestRecord record,
                            std::span<const uint8_t> wire_frame) {
  if (session.silent) {
    // The log says what went out, and that was nothing.
    record.reply = "none";
    record.result.reset();
  }
  Record(std::move(record));
  return SendFrame(session, wire_frame, true);
}

bool DeviceSimulator::SendFrame(Session& session, std::span<const uint8_t> wire_frame, bool reply) {
  if (session.silent) {
    return true;
  }
  if (reply && options_.garbage && !session.connection.SendAll(kGarbageBytes)) {
    return false;
  }
  if (!options_.byte_by_byte) {
    return session.connection.SendAll(wire_frame);
  }
  for (size_t i = 0; i < wire_frame.size(); ++i) {
    if (!session.connection.SendAll(wire_frame.subspan(i, 1))) {
      return false;
    }
  }
  return true;
}

bool DeviceSimulator::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void DeviceSimulator::Record(RequestRecord record) {
  for (const std::string& violation : record.violations) {
    std::cerr << "devsim: connection " << record.connection << ": " << record.name
              << ": violation: " << violation << "\n";
  }
  if (log_) {
    log_->Append(record);
  }
  {
    std::lock_guard lock(mutex_);
    violations_.insert(violations_.end(), record.violations.begin(), record.violations.end());
    requests_.push_back(std::move(record));
  }
  changed_.notify_all();
}

std::vector<RequestRecord> DeviceSimulator::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> DeviceSimulator::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

uint64_t DeviceSimulator::FramesReceived() const { return frames_received_.load(); }

uint32_t DeviceSimulator::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool DeviceSimulator::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

}  // namespace ostrel
