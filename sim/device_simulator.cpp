// Listening, accepting one connection at a time, and stopping, all on the device's loop.
#include "sim/device_simulator.h"

#include <asio/post.hpp>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>

#include "link/device_address.h"
#include "sim/device_paths.h"
#include "sim/device_session.h"

namespace ostrel {
namespace {

constexpr std::chrono::milliseconds kAcceptRetry{100};

std::optional<std::string> PrepareOutputDir(const std::string& requested, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(requested, ec);
  // The folder's existence decides, not the result of creating it: an existing folder passes,
  // while a plain file of that name fails.
  if (!std::filesystem::is_directory(requested, ec)) {
    error = "cannot use output folder " + requested;
    return std::nullopt;
  }
  return requested;
}

}  // namespace

// io_ refers to the context inside own_loop_, so own_loop_ must be declared, and therefore built,
// before it.
DeviceSimulator::DeviceSimulator(SimOptions options)
    : own_loop_(std::make_unique<IoThread>()),
      io_(own_loop_->Context()),
      core_(std::move(options)),
      acceptor_(io_),
      retry_(io_) {}

// own_loop_ stays empty here, which tells Stop to leave the caller's loop running.
DeviceSimulator::DeviceSimulator(SimOptions options, asio::io_context& io)
    : io_(io), core_(std::move(options)), acceptor_(io_), retry_(io_) {}

DeviceSimulator::~DeviceSimulator() { Stop(); }

// Sets everything up before the loop may accept, and leaves the reason for a failure in
// start_error_. When a later step fails, the acceptor is closed again and started_ stays false.
bool DeviceSimulator::Start() {
  if (started_ || acceptor_.is_open()) {
    start_error_ = "already started";
    return false;
  }
  // Bound first: a fleet's device names its log and folder after the port it got.
  if (!Listen()) {
    return false;
  }
  const auto fail = [this](std::string error) {
    start_error_ = std::move(error);
    std::error_code ignored;
    acceptor_.close(ignored);
    return false;
  };
  const SimOptions& options = core_.options;
  std::string out_dir = options.out_dir;
  std::string log_path = options.log_path;
  if (options.per_device_paths) {
    // Uses port_, the port really bound, since the option may be 0 and would then give several
    // devices the same tag.
    const std::string tag = DeviceTag(options.listen_address, port_);
    // An empty path keeps its meaning, a temporary folder here and no log below, so no tag is
    // added to it.
    out_dir = out_dir.empty() ? out_dir : DeviceOutDir(out_dir, tag);
    log_path = log_path.empty() ? log_path : DeviceLogPath(log_path, tag);
  }
  std::string error;
  std::optional<std::string> dir;
  if (!options.keep_images) {
    // Set but empty, so that the check for a missing folder below passes although no folder was
    // made.
    dir = std::string();
  } else if (out_dir.empty()) {
    temporary_out_dir_ = TemporaryFolder::Create("ostrel-devsim-", error);
    if (temporary_out_dir_) dir = temporary_out_dir_->path();
  } else {
    dir = PrepareOutputDir(out_dir, error);
  }
  if (!dir) {
    return fail(error);
  }
  // Replaced before Accept is posted, so each session is built on the final store.
  core_.store = FirmwareStore(*dir);
  if (!log_path.empty()) {
    auto log = std::make_unique<RequestLogFile>(log_path);
    if (!log->is_open()) {
      return fail("cannot open log file " + log_path);
    }
    core_.journal.KeepLog(std::move(log));
  }
  started_ = true;
  // Posted because the acceptor is used on the loop from here on. Clients that connect before it
  // runs wait in the listen backlog.
  asio::post(io_, [this] { Accept(); });
  return true;
}

// Each step runs only if the ones before it succeeded, so the message names the first failure.
bool DeviceSimulator::Listen() {
  const SimOptions& options = core_.options;
  const auto address = ParseStrictAddress(options.listen_address, AddressSpelling::kSimulator);
  if (!address) {
    start_error_ = "bad listen address " + options.listen_address;
    return false;
  }
  std::error_code error;
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(*address), options.port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) {
    // Must come before bind to have an effect; it lets a restarted device take its port again
    // while old connections linger.
    acceptor_.set_option(asio::socket_base::reuse_address(true), error);
  }
  if (!error) {
    acceptor_.bind(endpoint, error);
  }
  if (!error) {
    acceptor_.listen(4, error);
  }
  if (!error) {
    // Asks the socket for its port, because a requested port 0 has been replaced by one the system
    // chose.
    port_ = acceptor_.local_endpoint(error).port();
  }
  if (error) {
    start_error_ = "cannot listen on " + options.listen_address + ":" +
                   std::to_string(options.port) + ": " + error.message();
    std::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  return true;
}

void DeviceSimulator::Stop() {
  // The exchange lets one caller do the closing; a later or concurrent call returns at once,
  // without waiting for it.
  if (!started_ || closed_.exchange(true)) {
    return;
  }
  std::promise<void> closed;
  asio::post(io_, [this, &closed] {
    Close();
    closed.set_value();
  });
  // Must not be reached on the loop's own thread, which would wait for itself, and the loop must
  // be running. The wait also keeps `closed` alive while the posted handler refers to it.
  closed.get_future().wait();
  if (own_loop_) {
    own_loop_->Finish();
  }
}

void DeviceSimulator::Close() {
  std::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  if (session_) {
    // A stopped session does not call OnSessionEnded, so the pointer is dropped here and no new
    // accept begins.
    session_->Stop();
    session_.reset();
  }
}

void DeviceSimulator::Accept() {
  if (closed_) {
    return;
  }
  // Only one accept is pending, and the next starts after the session ends or the retry timer
  // fires. Meanwhile, further clients wait in the backlog.
  acceptor_.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    OnAccept(error, std::move(socket));
  });
}

void DeviceSimulator::OnAccept(const std::error_code& error, asio::ip::tcp::socket socket) {
  if (closed_ || error == asio::error::operation_aborted) {
    return;
  }
  if (error) {
    // Most likely out of descriptors for a moment; waiting keeps the loop from spinning.
    std::cerr << "devsim: " << Address() << ":" << port_ << ": cannot accept: " << error.message()
              << "\n";
    retry_.expires_after(kAcceptRetry);
    retry_.async_wait([this](const std::error_code& cancelled) {
      if (!cancelled) {
        Accept();
      }
    });
    return;
  }
  std::error_code ignored;
  // Replies are small and each is awaited; they go out at once.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Answers are written straight from the handler that decided on them.
  socket.non_blocking(true, ignored);
  // The first connection is number 1. The same number goes into the log and the chaos draw, so
  // faults follow the order of connecting.
  const uint32_t number = ++core_.connections;
  session_ = std::make_shared<DeviceSession>(
      std::move(socket), number, core_, ConnectionOptions(number), [this] { OnSessionEnded(); });
  session_->Start();
}

// Returns a copy for one connection, so a fault drawn here does not carry over to the next.
SimOptions DeviceSimulator::ConnectionOptions(uint32_t number) {
  SimOptions options = core_.options;
  if (!options.chaos) {
    return options;
  }
  const ChaosSettings& chaos = *options.chaos;
  const ChaosFault fault = DrawChaosFault(chaos.seed, chaos.device, number, chaos.rate);
  if (fault.kind == ChaosKind::kNone) {
    return options;
  }
  const std::string text = ChaosFaultText(fault);
  // Takes the counts before this connection adds to them. A fault on its second REQ_GET_VERSION,
  // after three earlier ones on the device, is replayed as the fifth.
  const std::string replay = ChaosReplayOptions(fault, core_.occurrences);
  // Noted in the journal whether or not `report` asks for standard error as well.
  core_.journal.Note(ChaosJsonLine(std::chrono::system_clock::now(), number, text, replay));
  if (chaos.report) {
    std::cerr << "devsim: chaos: " << Address() << ":" << port_ << " device " << chaos.device
              << " connection " << number << ": " << text << " (replay: " << replay << ")\n";
  }
  ApplyChaosFault(fault, core_.occurrences, options);
  return options;
}

void DeviceSimulator::OnSessionEnded() {
  session_.reset();
  Accept();
}

}  // namespace ostrel
