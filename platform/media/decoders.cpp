#include "platform/media/decoders.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/media/codecreg.h"
#include "platform/media/mediahost.h"
#include "platform/media/registryanswers.h"

namespace platform {
namespace {

// The installed decoders do not change during a run, and the same few codes
// are asked for file after file: answers are kept until the set of disabled
// elements changes (or something is installed). Failed requests are not kept.
std::map<std::pair<int, uint32_t>, media::DecodersAnswer> answers;
std::set<std::string> answeredFor;
uint64_t answeredGeneration = 0;

media::DecodersAnswer AskDecoders(media::Request request, uint32_t code) {
  // The marks in the registry store first: they decide the disabled set.
  codecs::ApplyDisablingMarks();
  const std::set<std::string> disabled = media::DisabledElements();
  if (disabled != answeredFor || media::RegistryAnswersGeneration() != answeredGeneration) {
    answers.clear();
    answeredFor = disabled;
    answeredGeneration = media::RegistryAnswersGeneration();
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
  if (media::IsFailure(media::AskRegistry(w.bytes(), &bytes))) return {};
  media::Reader r(bytes);
  media::DecodersAnswer answer;
  if (!media::Decode(r, &answer)) return {};
  return answers[key] = std::move(answer);
}

}  // namespace

std::vector<media::DecoderDesc> VideoDecoders(uint32_t fccHandler) {
  return AskDecoders(media::Request::VideoDecoders, fccHandler).decoders;
}

std::vector<media::DecoderDesc> AudioDecoders(uint16_t formatTag) {
  return AskDecoders(media::Request::AudioDecoders, formatTag).decoders;
}

namespace {

DecoderFor First(const media::DecodersAnswer& answer) {
  DecoderFor d;
  if (answer.decoders.empty()) return d;
  const media::DecoderDesc& first = answer.decoders.front();
  d.found = true;
  d.element = first.element;
  d.longName = first.longName;
  d.module = first.moduleFile;
  d.formatName = answer.formatName;
  return d;
}

}  // namespace

void ForgetDecoderAnswers() {
  answers.clear();
  media::ForgetRegistryAnswers();
}

DecoderFor VideoDecoderFor(uint32_t fourcc) { return First(AskDecoders(media::Request::VideoDecoders, fourcc)); }

DecoderFor AudioDecoderFor(uint16_t formatTag) { return First(AskDecoders(media::Request::AudioDecoders, formatTag)); }

}  // namespace platform
