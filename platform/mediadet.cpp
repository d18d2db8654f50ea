#include "platform/mediadet.h"

#include "platform/mediaerrors.h"
#include "platform/mediahost.h"

namespace platform {

HRESULT MediaDet::put_Filename(const std::string& fileName) {
  opened_ = false;
  current_ = 0;
  answer_ = media::DetectAnswer{};
  media::Writer w;
  w.U8(static_cast<uint8_t>(media::Request::Detect));
  w.Text(fileName);
  std::vector<uint8_t> bytes;
  const HRESULT hr = media::Call(w.bytes(), &bytes);
  if (FAILED(hr)) return hr;
  media::Reader r(bytes);
  if (!media::Decode(r, &answer_)) {
    answer_ = media::DetectAnswer{};
    return MF_E_HOST_PROTOCOL;
  }
  if (FAILED(answer_.status)) {
    SetFrameworkMessage(answer_.status, answer_.message);
    const HRESULT status = answer_.status;
    answer_ = media::DetectAnswer{};
    return status;
  }
  opened_ = true;
  return S_OK;
}

HRESULT MediaDet::get_OutputStreams(long* count) const {
  if (!count) return E_POINTER;
  *count = opened_ ? static_cast<long>(answer_.streams.size()) : 0;
  return opened_ ? S_OK : E_FAIL;
}

HRESULT MediaDet::put_CurrentStream(long index) {
  if (!opened_ || index < 0 || static_cast<std::size_t>(index) >= answer_.streams.size()) return E_INVALIDARG;
  current_ = static_cast<std::size_t>(index);
  return S_OK;
}

HRESULT MediaDet::get_StreamMediaType(AM_MEDIA_TYPE* mt) const {
  if (!mt) return E_POINTER;
  if (!opened_ || current_ >= answer_.streams.size()) return E_FAIL;
  *mt = answer_.streams[current_].mediaType;
  return S_OK;
}

HRESULT MediaDet::get_StreamLength(double* seconds) const {
  if (!seconds) return E_POINTER;
  if (!opened_ || current_ >= answer_.streams.size()) return E_FAIL;
  *seconds = answer_.streams[current_].length;
  return S_OK;
}

}  // namespace platform
