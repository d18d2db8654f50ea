#include "platform/mediaerrors.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/mediahost.h"
#include "platform/textfield.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::map<HRESULT, std::string> g_messages;

std::string Seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

}  // namespace

void SetFrameworkMessage(HRESULT hr, const std::string& message) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_messages[hr] = message;
}

std::string AMGetErrorText(HRESULT hr) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_messages.find(hr);
    if (it != g_messages.end() && !it->second.empty()) return it->second;
  }
  switch (hr) {
    case S_OK: return "No error.";
    case S_FALSE: return "The enumeration has no entries.";
    case E_NOINTERFACE: return "No such interface supported.";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation.";
    case REGDB_E_CLASSNOTREG: return "Class not registered.";
    case VFW_S_PARTIAL_RENDER: return "Some of the streams in this file are in an unsupported format.";
    case E_FAIL: return "Unspecified error.";
    case E_INVALIDARG: return "An invalid parameter was passed.";
    case E_POINTER: return "An invalid pointer was passed.";
    case VFW_E_NOT_CONNECTED: return "The operation cannot be performed because the pins are not connected.";
    case VFW_E_NOT_FOUND: return "The requested object was not found.";
    case MF_E_HOST_UNAVAILABLE: return "The media framework helper cannot be started.";
    case MF_E_HOST_TIMEOUT:
      return "The media framework did not answer within " + Seconds(media::RequestTimeLimit()) + " seconds.";
    case MF_E_HOST_CRASHED: return "The media framework stopped while handling this file.";
    case MF_E_HOST_PROTOCOL: return "The media framework gave a malformed answer.";
    case MF_E_OPEN_TIMEOUT: return "The media framework could not open the file in time.";
    default: break;
  }
  if (IsFrameworkStatus(hr)) return "The media framework reported an error.";
  char text[48];
  std::snprintf(text, sizeof text, "Unknown error 0x%08X.", static_cast<unsigned>(hr));
  return text;
}

uint32_t AMGetErrorTextA(HRESULT hr, char* buffer, uint32_t maxLen) {
  if (!buffer || maxLen == 0) return 0;
  const std::string text = AMGetErrorText(hr);
  SetText(buffer, maxLen, text);
  return static_cast<uint32_t>(Utf8CutLength(text, maxLen - 1));
}

}  // namespace platform
