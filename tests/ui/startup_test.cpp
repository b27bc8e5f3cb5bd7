// The program's start-up as a user meets it: one copy, an orderly end on a termination
// signal, and the language the locale asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "status/locale_language.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test runs from <build>/tests, the program lives in <build>/app.
fs::path ProgramPath() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "ostrel-update";
}

// Only a guard against a hang: a healthy run ends far sooner, however slow the machine.
constexpr auto kHangGuard = 60s;

std::optional<int> WaitForExit(pid_t pid, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return status;
    }
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// A folder with an update.ini that points at a loopback port nobody listens on, and a private
// runtime directory, so that a copy of the program the user runs is never disturbed.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(ProgramPath())) << "build the ostrel-update target first";
    ASSERT_FALSE(scratch_.path().empty());
    fs::create_directory(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all);
    std::ofstream(folder_ / "update.ini") << "[UPDATE]\nIPaddress=127.0.0.1\nPortNumber=9\n";
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }

  pid_t Start() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(folder_.c_str()) != 0) ::_exit(127);
      ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      const std::string program = ProgramPath().string();
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // A first copy answers on its front-request socket once its dialog exists; a file left by
  // a copy that died does not count.
  bool WaitUntilListening(pid_t pid) {
    const std::string socket = (folder_ / "runtime" / "ostrel-update.socket").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.copy(address.sun_path, sizeof address.sun_path - 1);
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool answered =
          ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (answered) return true;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  support::TempDir scratch_;
  fs::path folder_{scratch_.path()};
  std::vector<pid_t> started_;
};

void ExpectCleanExit(std::optional<int> status) {
  ASSERT_TRUE(status.has_value()) << "did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(StartupTest, SecondCopyEndsQuietlyWhileTheFirstRuns) {
  const pid_t first = Start();
  ASSERT_TRUE(WaitUntilListening(first));

  ExpectCleanExit(WaitForExit(Start(), kHangGuard));
  EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first copy must keep running";
}

TEST_F(StartupTest, CopyThatCrashedDoesNotBlockTheNext) {
  const pid_t first = Start();
  ASSERT_TRUE(WaitUntilListening(first));
  ::kill(first, SIGKILL);  // leaves its lock file and socket file behind
  ASSERT_TRUE(WaitForExit(first, kHangGuard).has_value());

  const pid_t next = Start();
  ASSERT_TRUE(WaitUntilListening(next));
  EXPECT_EQ(::waitpid(next, nullptr, WNOHANG), 0);
  ExpectCleanExit(WaitForExit(Start(), kHangGuard));
}

class TerminationTest : public StartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationTest, SignalClosesTheDialogAndEndsWithSuccess) {
  const pid_t first = Start();
  ASSERT_TRUE(WaitUntilListening(first));
  ::kill(first, GetParam());
  ExpectCleanExit(WaitForExit(first, kHangGuard));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(LanguageAtStartupTest, FirstSetLocaleVariableDecides) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Language expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {nullptr, nullptr, "ja_JP.UTF-8", Language::kJapanese},
      {nullptr, nullptr, "ja", Language::kJapanese},
      {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "C", Language::kEnglish},
      {"C.UTF-8", nullptr, "ja_JP.UTF-8", Language::kEnglish},
      {"ja_JP.eucJP", nullptr, "en_GB.UTF-8", Language::kJapanese},
      {nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", Language::kJapanese},
      {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
      // An empty variable counts as unset, as the C library treats it.
      {"", "", "ja_JP.UTF-8", Language::kJapanese},
      {"", "en_US.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageForLocale(c.lc_all, c.lc_messages, c.lang), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " / " << (c.lc_messages ? c.lc_messages : "-") << " / "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace ostrel
