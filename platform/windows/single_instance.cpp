// One running copy per user: a named mutex in the user's session.
#include "platform/single_instance.h"

#include <windows.h>

#include <cstdlib>
#include <utility>

#include "platform/windows/wide_text.h"

namespace ostrel {
namespace {

// Two users of one session (a program started as another user) each get their own copy.
std::string UserName() {
  wchar_t name[257];
  DWORD length = static_cast<DWORD>(std::size(name));
  if (!GetUserNameW(name, &length) || length == 0) return "user";
  return Utf8FromWide(std::wstring_view(name, length - 1));
}

}  // namespace

void ProvideRuntimeDirectory(std::string_view) {}

std::string RuntimeDirectoryFor(std::string_view name) {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  if (local != nullptr && *local != L'\0') return Utf8FromWide(local) + "\\" + std::string(name);
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  return Utf8FromWide(std::wstring_view(temp, length)) + std::string(name);
}

// The Local\ namespace is the logon session's own: a copy in another session (another user
// at the same machine through remote desktop) is not this user's copy.
std::string LockFilePath(std::string_view name) {
  return "Local\\" + std::string(name) + "-" + UserName();
}

std::string FrontRequestSocketPath(std::string_view name) {
  return std::string(name) + "-" + UserName();
}

std::optional<SingleInstanceLock> SingleInstanceLock::Acquire(std::string_view name,
                                                              LockRefusal* refusal) {
  auto refuse = [refusal](LockRefusal why) {
    if (refusal != nullptr) *refusal = why;
    return std::nullopt;
  };
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, WideFromUtf8(LockFilePath(name)).c_str());
  if (mutex == nullptr) return refuse(LockRefusal::kUnusable);
  // The system closes a dead copy's handle, and the name goes with the last handle.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return refuse(LockRefusal::kHeldByAnotherCopy);
  }
  return SingleInstanceLock(reinterpret_cast<std::intptr_t>(mutex));
}

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace ostrel
