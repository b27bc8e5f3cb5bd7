// SingleInstanceLock: one holder at a time, release with the object or the process, and no
// trust in a lock file or directory that is not plainly the user's own.
#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a private folder so that a running copy of the real program, or a
// parallel test, never shares a lock with the test.
class SingleInstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
      saved_ = old;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  support::TempDir scratch_;
  fs::path runtime_{scratch_.path()};
  std::optional<std::string> saved_;
};

TEST_F(SingleInstanceLockTest, SecondCopyIsRefusedUntilTheFirstLetsGo) {
  std::optional<SingleInstanceLock> first = SingleInstanceLock::Acquire("ostrel-update");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(fs::exists(runtime_ / "ostrel-update.lock"));

  LockRefusal why = LockRefusal::kUnusable;
  EXPECT_FALSE(SingleInstanceLock::Acquire("ostrel-update", &why).has_value());
  EXPECT_EQ(why, LockRefusal::kHeldByAnotherCopy);
  // Another program keeps its own lock.
  EXPECT_TRUE(SingleInstanceLock::Acquire("ostrel-update-cli").has_value());

  // A moved lock is still held; only the last owner lets go.
  std::optional<SingleInstanceLock> moved = std::move(first);
  first.reset();
  EXPECT_FALSE(SingleInstanceLock::Acquire("ostrel-update").has_value());
  moved.reset();

  // The file stays behind; what counts is the lock, not whether the file exists.
  EXPECT_TRUE(fs::exists(runtime_ / "ostrel-update.lock"));
  EXPECT_TRUE(SingleInstanceLock::Acquire("ostrel-update").has_value());
}

TEST_F(SingleInstanceLockTest, CopyThatDiedWithoutCleaningUpDoesNotBlockTheNext) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = SingleInstanceLock::Acquire("ostrel-update");
    ::_exit(lock.has_value() ? 0 : 1);  // no destructor runs, as after a crash
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SingleInstanceLock::Acquire("ostrel-update").has_value());
}

TEST_F(SingleInstanceLockTest, SymlinkInPlaceOfTheLockFileIsRefusedAndNotFollowed) {
  const fs::path target = runtime_ / "victim";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, runtime_ / "ostrel-update.lock");

  LockRefusal why = LockRefusal::kHeldByAnotherCopy;
  EXPECT_FALSE(SingleInstanceLock::Acquire("ostrel-update", &why).has_value());
  EXPECT_EQ(why, LockRefusal::kUnusable);
  EXPECT_EQ(fs::file_size(target), 4u);

  // A dangling link must not create its target either.
  fs::remove(target);
  EXPECT_FALSE(SingleInstanceLock::Acquire("ostrel-update").has_value());
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SingleInstanceLockTest, LockFileIsPrivateToTheUser) {
  auto lock = SingleInstanceLock::Acquire("ostrel-update");
  ASSERT_TRUE(lock.has_value());
  struct stat st {};
  ASSERT_EQ(::stat((runtime_ / "ostrel-update.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(SingleInstanceLockTest, WithoutRuntimeDirectoryAPrivateFolderInTmpIsUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string name = "single-instance-test-" + std::to_string(::getpid());
  const fs::path folder = "/tmp/" + name + "-" + std::to_string(::getuid());
  EXPECT_EQ(LockFilePath(name), (folder / (name + ".lock")).string());
  EXPECT_EQ(FrontRequestSocketPath(name), (folder / (name + ".socket")).string());
  {
    auto lock = SingleInstanceLock::Acquire(name);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(SingleInstanceLock::Acquire(name).has_value());
  }
  // A folder others may write into could have its lock file swapped.
  fs::permissions(folder, fs::perms::all);
  EXPECT_FALSE(SingleInstanceLock::Acquire(name).has_value());
  fs::remove_all(folder);

  // Someone else's folder could be swapped under us; a symlink to it is not taken.
  fs::create_directory_symlink(runtime_, folder);
  LockRefusal why = LockRefusal::kHeldByAnotherCopy;
  EXPECT_FALSE(SingleInstanceLock::Acquire(name, &why).has_value());
  EXPECT_EQ(why, LockRefusal::kUnusable);
  EXPECT_FALSE(fs::exists(runtime_ / (name + ".lock")));
  fs::remove(folder);
}

}  // namespace
}  // namespace ostrel
