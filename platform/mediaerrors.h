#pragma once
// Texts of the media layer's statuses (the AMGetErrorText service).
#include <cstdint>
#include <string>

#include "platform/mediatypes.h"

namespace platform {

// The text of a status: the layer's own texts, or for a status that GStreamer
// reported the message it gave with that status most recently.
std::string AMGetErrorText(HRESULT hr);

// AMGetErrorTextA: copies the text, cut at a character boundary to at most
// maxLen - 1 bytes, and a terminator into buffer; returns the bytes copied.
uint32_t AMGetErrorTextA(HRESULT hr, char* buffer, uint32_t maxLen);

// Records the message GStreamer gave with a framework status.
void SetFrameworkMessage(HRESULT hr, const std::string& message);

}  // namespace platform
