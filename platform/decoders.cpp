#include "platform/decoders.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/acm.h"
#include "platform/codecreg.h"
#include "platform/mediahost.h"
#include "platform/textfield.h"

namespace platform {
namespace {

// The installed decoders do not change during a run, and the same few codes
// are asked for file after file: answers are kept until the set of disabled
// elements changes. Failed requests are not kept.
std::vector<media::DecoderDesc> AskDecoders(media::Request request, uint32_t code) {
  // The marks in the registry store first: they decide the disabled set.
  codecs::ApplyDisablingMarks();
  static std::map<std::pair<int, uint32_t>, std::vector<media::DecoderDesc>> answers;
  static std::set<std::string> answeredFor;
  const std::set<std::string> disabled = media::DisabledElements();
  if (disabled != answeredFor) {
    answers.clear();
    answeredFor = disabled;
  }
  const auto key = std::make_pair(static_cast<int>(request), code);
  if (const auto it = answers.find(key); it != answers.end()) return it->second;

  media::Writer w;
  w.U8(static_cast<uint8_t>(request));
  if (request == media::Request::VideoDecoders)
    w.U32(code);
  else
    w.U16(static_cast<uint16_t>(code));
  std::vector<uint8_t> bytes;
  if (FAILED(media::Call(w.bytes(), &bytes))) return {};
  media::Reader r(bytes);
  media::DecodersAnswer answer;
  if (!media::Decode(r, &answer)) return {};
  return answers[key] = std::move(answer.decoders);
}

// The installed video codec at an index, as ICInfo enumerates it.
bool InstalledVideoCodec(uint32_t index, ICINFO* info) {
  const std::shared_ptr<const codecs::Catalogue> cat = codecs::Registered();
  if (!cat || index >= cat->video.size()) return false;
  const codecs::VideoCodec& v = cat->video[index];
  *info = ICINFO{};
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = v.code;
  SetText(info->szName, v.element);
  SetText(info->szDescription, v.longName);
  std::string driver;
  if (!codecs::ReadRegistryText(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key, codecs::VideoDriverValueName(v.code).c_str(),
                                &driver))
    driver = v.module;
  SetText(info->szDriver, driver);
  return true;
}

}  // namespace

std::vector<media::DecoderDesc> VideoDecoders(uint32_t fccHandler) {
  return AskDecoders(media::Request::VideoDecoders, fccHandler);
}

std::vector<media::DecoderDesc> AudioDecoders(uint16_t formatTag) {
  return AskDecoders(media::Request::AudioDecoders, formatTag);
}

bool ICInfo(uint32_t fccType, uint32_t fccHandler, ICINFO* info) {
  if (fccType != ICTYPE_VIDEO || !info) return false;
  if (fccHandler < kICInfoIndexLimit) return InstalledVideoCodec(fccHandler, info);
  const std::vector<media::DecoderDesc> decoders = VideoDecoders(fccHandler);
  if (decoders.empty()) return false;
  const media::DecoderDesc& d = decoders.front();
  *info = ICINFO{};
  info->fccType = fccType;
  info->fccHandler = fccHandler;
  SetText(info->szName, d.element);
  SetText(info->szDescription, d.longName);
  SetText(info->szDriver, d.moduleFile);
  return true;
}

int acmFormatTagDetailsA(HACMDRIVER driver, ACMFORMATTAGDETAILS* details, uint32_t flags) {
  if (driver != nullptr) return DriverFormatTagDetails(driver, details, flags);
  if (flags != ACM_FORMATTAGDETAILSF_FORMATTAG) return MMSYSERR_NOTSUPPORTED;
  if (!details || details->cbStruct < ACMFORMATTAGDETAILS_SIZE || details->dwFormatTag > 0xFFFF)
    return MMSYSERR_INVALPARAM;
  const std::vector<media::DecoderDesc> decoders = AudioDecoders(static_cast<uint16_t>(details->dwFormatTag));
  if (decoders.empty()) return ACMERR_NOTPOSSIBLE;
  const media::DecoderDesc& d = decoders.front();
  details->dwFormatTagIndex = 0;
  details->cbFormatSize = kWaveFormatExSize;
  details->fdwSupport = d.converter ? ACMDRIVERDETAILS_SUPPORTF_CONVERTER : ACMDRIVERDETAILS_SUPPORTF_CODEC;
  details->cStandardFormats = 1;
  SetText(details->szFormatTag, d.longName);
  return MMSYSERR_NOERROR;
}

}  // namespace platform
