// ostrel-devsim as a process under an open-file limit: it raises its own limit as far as the
// system allows, serves thousands of devices on one loop thread, and refuses at start, saying
// how many it can serve, when the limit is still too small.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/chaos_faults.h"
#include "sim/result_codes.h"
#include "sim_client.h"
#include "support/child_process.h"
#include "support/time_scale.h"

namespace ostrel {
namespace {

using namespace sim_test;
using support::kSanitized;

constexpr auto kGuard = std::chrono::seconds(60);  // hang guard only

// The simulator started with the open-file limit set to `soft` and `hard` in the child before
// it runs, as a shell's ulimit would.
class DevsimProcess {
 public:
  DevsimProcess(rlim_t soft, rlim_t hard, const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> command{OSTREL_DEVSIM_PATH};
    command.insert(command.end(), args.begin(), args.end());
    child_.emplace(command, support::ChildSetup{.out = {.descriptor = out[1]},
                                                .err = {.descriptor = err[1]},
                                                .open_files = std::pair{soft, hard}});
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~DevsimProcess() {
    child_.reset();
    close(out_);
    close(err_);
  }
  DevsimProcess(const DevsimProcess&) = delete;
  DevsimProcess& operator=(const DevsimProcess&) = delete;

  pid_t pid() const { return child_->Pid(); }

  // The ports of the first `count` "listening on ADDR:PORT" lines; fewer when the output ends.
  std::vector<uint16_t> ListeningPorts(size_t count) {
    const std::string marker = "listening on 127.0.0.1:";
    std::vector<uint16_t> ports;
    while (ports.size() < count) {
      const auto line = ReadLine(out_, out_buffer_);
      if (!line) {
        break;
      }
      if (line->starts_with(marker)) {
        ports.push_back(static_cast<uint16_t>(std::stoi(line->substr(marker.size()))));
      }
    }
    return ports;
  }

  // Standard error until the process closes it.
  std::string Errors() {
    while (ReadLine(err_, err_buffer_)) {
    }
    return err_text_;
  }

  // The next line on standard error (kept for Errors() too); nullopt when none came in time.
  std::optional<std::string> NextErrorLine() { return ReadLine(err_, err_buffer_); }

  // The exit status, once the process has ended (a hang guard ends it); nullopt when it ended
  // otherwise.
  std::optional<int> Wait() {
    auto exit = child_->Wait(kGuard);
    if (!exit) exit = child_->Kill();
    if (!exit->Exited()) return std::nullopt;
    return exit->code;
  }

  void Terminate() { child_->Signal(SIGTERM); }

 private:
  std::optional<std::string> ReadLine(int fd, std::string& buffer) {
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (;;) {
      if (const size_t end = buffer.find('\n'); end != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (fd == err_) {
          err_text_ += line + "\n";
        }
        return line;
      }
      pollfd entry{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      char chunk[4096];
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1) {
        return std::nullopt;
      }
      const ssize_t got = read(fd, chunk, sizeof(chunk));
      if (got <= 0) {
        return std::nullopt;
      }
      buffer.append(chunk, static_cast<size_t>(got));
    }
  }

  std::optional<support::ChildProcess> child_;
  int out_ = -1;
  int err_ = -1;
  std::string out_buffer_;
  std::string err_buffer_;
  std::string err_text_;
};

size_t Threads(pid_t pid) {
  size_t threads = 0;
  for ([[maybe_unused]] const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++threads;
  }
  return threads;
}

class DevsimProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "devsim-proc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit_), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> Args(size_t devices) const {
    return {"--listen", "127.0.0.1:0",          "--devices", std::to_string(devices),
            "--out",    (dir_ / "out").string()};
  }

  std::filesystem::path dir_;
  rlimit limit_{};
};

// The ordinary soft limit of 1024 holds about 500 devices; the simulator lifts it to the hard
// limit and serves 4096 on one loop thread.
TEST_F(DevsimProcessTest, RaisesItsOwnLimitAndServesThousandsOnOneThread) {
  constexpr size_t kDevices = 4096;
  constexpr rlim_t kNeeded = 2 * kDevices + 64;
  if (limit_.rlim_max != RLIM_INFINITY && limit_.rlim_max < kNeeded) {
    GTEST_SKIP() << "the hard open-file limit " << limit_.rlim_max << " is below " << kNeeded;
  }
  DevsimProcess devsim(1024, limit_.rlim_max, Args(kDevices));
  const std::vector<uint16_t> ports = devsim.ListeningPorts(kDevices);
  ASSERT_EQ(ports.size(), kDevices) << devsim.Errors();
  // The main thread waits for the stop signal; every device is on the one other. Only
  // ThreadSanitizer's runtime may add a thread of its own.
  const size_t threads = Threads(devsim.pid());
  EXPECT_GE(threads, 2u);
  EXPECT_LE(threads, kSanitized ? 3u : 2u);
  const Bytes open = Joined(RequestFrames(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3));
  for (const size_t i : {size_t{0}, size_t{1023}, kDevices - 1}) {
    SimClient client(ports[i]);
    ASSERT_TRUE(client.connected()) << i;
    ASSERT_TRUE(client.Send(open));
    EXPECT_EQ(ResultOf(client.ReadFrame()), kResultOk) << i;
  }
  devsim.Terminate();
  EXPECT_EQ(devsim.Wait(), 0);
}

TEST_F(DevsimProcessTest, RefusesAtStartWhenTheHardLimitIsTooSmallAndSaysHowManyFit) {
  DevsimProcess devsim(64, 64, Args(100));
  EXPECT_TRUE(devsim.ListeningPorts(1).empty());
  EXPECT_EQ(devsim.Wait(), 1);
  const std::string errors = devsim.Errors();
  ASSERT_NE(errors.find("cannot serve 100 devices: "), std::string::npos) << errors;
  ASSERT_NE(errors.find("open-file limit is 64"), std::string::npos) << errors;
  const std::string fits = "at most ";
  const size_t at = errors.find(fits);
  ASSERT_NE(at, std::string::npos) << errors;
  const int most = std::atoi(errors.c_str() + at + fits.size());
  EXPECT_NE(errors.find(" devices", at), std::string::npos) << errors;
  EXPECT_GT(most, 0);
  EXPECT_LT(most, 32);

  // As many as it said it can serve, it does.
  DevsimProcess fitting(64, 64, Args(static_cast<size_t>(most)));
  EXPECT_EQ(fitting.ListeningPorts(static_cast<size_t>(most)).size(), static_cast<size_t>(most))
      << fitting.Errors();
  fitting.Terminate();
  EXPECT_EQ(fitting.Wait(), 0);
}

// Each device draws by its place in the list; every fault drawn is told on standard error with
// the single-fault options that replay it.
TEST_F(DevsimProcessTest, ChaosTellsEachFaultDrawnOnStandardError) {
  std::vector<std::string> args = Args(2);
  args.insert(args.end(), {"--chaos", "5", "--chaos-rate", "1"});
  DevsimProcess devsim(limit_.rlim_cur, limit_.rlim_max, args);
  const std::vector<uint16_t> ports = devsim.ListeningPorts(2);
  ASSERT_EQ(ports.size(), 2u) << devsim.Errors();
  const Bytes open = Joined(RequestFrames(RequestId::REQ_OPEN_PATHWAY, OpenPathwayItems(), 3));
  for (const uint16_t port : ports) {
    SimClient client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(open));
  }
  // A device draws when it takes its connection, which a quick stop could come before.
  for (size_t told = 0; told < ports.size();) {
    const std::optional<std::string> line = devsim.NextErrorLine();
    ASSERT_TRUE(line.has_value()) << devsim.Errors();
    if (line->starts_with("devsim: chaos: ")) ++told;
  }
  devsim.Terminate();
  EXPECT_EQ(devsim.Wait(), 0);
  const std::string errors = devsim.Errors();
  // The devices' threads say "listening on" in either order, so a device's port is one of the two.
  for (uint32_t device = 0; device < 2; ++device) {
    const ChaosFault fault = DrawChaosFault(5, device, 1, 1.0);
    const std::string told = " device " + std::to_string(device) +
                             " connection 1: " + ChaosFaultText(fault) +
                             " (replay: " + ChaosReplayOptions(fault, {}) + ")\n";
    const auto on_port = [&](uint16_t port) {
      return errors.find("devsim: chaos: 127.0.0.1:" + std::to_string(port) + told) !=
             std::string::npos;
    };
    EXPECT_TRUE(on_port(ports[0]) != on_port(ports[1])) << told << errors;
  }
}

}  // namespace
}  // namespace ostrel
