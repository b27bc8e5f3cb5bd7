// The program's start-up as a user meets it: one copy, an orderly end on a termination
// signal, and the language the locale asks for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "status/locale_language.h"
#include "support/child_process.h"
#include "support/poll_until.h"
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
  support::ChildProcess& Start() {
    return started_.emplace_back(
        std::vector<std::string>{ProgramPath().string()},
        support::ChildSetup{.folder = folder_.string(),
                            .environment = {{"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
                                            {"QT_QPA_PLATFORM", "offscreen"}}});
  }

  // A first copy answers on its front-request socket once its dialog exists; a file left by
  // a copy that died does not count.
  bool WaitUntilListening(support::ChildProcess& copy) {
    const std::string socket = (folder_ / "runtime" / "ostrel-update.socket").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.copy(address.sun_path, sizeof address.sun_path - 1);
    bool answered = false;
    support::PollUntil(
        [&] {
          const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          answered =
              ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
          ::close(fd);
          return answered || copy.Ended();
        },
        kHangGuard, 20ms);
    return answered;
  }

  support::TempDir scratch_;
  fs::path folder_{scratch_.path()};
  // Every copy started; a list that never moves what it holds.
  std::deque<support::ChildProcess> started_;
};

void ExpectCleanExit(std::optional<support::ChildExit> exit) {
  ASSERT_TRUE(exit.has_value()) << "did not end";
  ASSERT_TRUE(exit->Exited()) << "ended by signal " << exit->signal;
  EXPECT_EQ(exit->code, 0);
}

TEST_F(StartupTest, SecondCopyEndsQuietlyWhileTheFirstRuns) {
  auto& first = Start();
  ASSERT_TRUE(WaitUntilListening(first));

  ExpectCleanExit(Start().Wait(kHangGuard));
  EXPECT_TRUE(first.Running()) << "the first copy must keep running";
}

TEST_F(StartupTest, CopyThatCrashedDoesNotBlockTheNext) {
  auto& first = Start();
  ASSERT_TRUE(WaitUntilListening(first));
  first.Kill();  // leaves its lock file and socket file behind

  auto& next = Start();
  ASSERT_TRUE(WaitUntilListening(next));
  EXPECT_TRUE(next.Running());
  ExpectCleanExit(Start().Wait(kHangGuard));
}

class TerminationTest : public StartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationTest, SignalClosesTheDialogAndEndsWithSuccess) {
  auto& first = Start();
  ASSERT_TRUE(WaitUntilListening(first));
  first.Signal(GetParam());
  ExpectCleanExit(first.Wait(kHangGuard));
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
