// Thread message numbers: the one vocabulary that the threads use to talk.
#pragma once

#include <cstdint>

namespace ostrel {

inline constexpr uint32_t WM_LINK_CONTROL = 1025;
inline constexpr uint32_t PBM_SETPOS = 1026;
inline constexpr uint32_t WM_SOCKET_NOTIFY = 1027;
inline constexpr uint32_t WM_LINK_EVENT = 1028;
inline constexpr uint32_t WM_UPDATE_STATUS = 1029;
inline constexpr uint32_t WM_UPDATE_REQUEST = 1032;
inline constexpr uint32_t WM_REPLY_TIMEOUT = 1033;
inline constexpr uint32_t WM_DIALOG_CLOSED = 1034;

// wParam of WM_LINK_CONTROL, as the receive thread handles it.
enum class LinkControl : uintptr_t {
  kConnect = 0,
  kClose = 1,
  kReadable = 2,
  kConnectFinished = 3,
  kPeerClosed = 6,
  kCloseAndEnd = 7,
};

// wParam of WM_LINK_EVENT.
enum class LinkEvent : uintptr_t {
  kConnectedOrFrame = 0,
  kConnectFailed = 1,
};

// lParam of WM_LINK_EVENT: what the event reports. A frame's event that is still queued when
// the next connect starts must not pass for that connect's report.
enum class LinkEventSource : intptr_t {
  kFrame = 0,
  kConnect = 1,
};

// wParam of WM_UPDATE_REQUEST.
enum class UpdateRequest : uintptr_t {
  kConnect = 1,
  kUpdate = 2,
};

}  // namespace ostrel
