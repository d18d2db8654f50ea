/*
 * Asks the helper which decoder is missing for a video code or audio format tag, sending along the
 * decoder packages read from the apt lists. The package list and the successful answers are kept
 * under one mutex until ForgetMissingDecoders drops them.
 */
#include "platform/media/missingdecoder.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/media/aptdecoders.h"
#include "platform/media/mediahost.h"
#include "platform/wire/mediawire.h"

namespace platform::media {
namespace {

std::mutex g_mutex;
std::optional<std::vector<MissingDecoderQuery::Package>> g_packages;
std::map<std::pair<bool, uint32_t>, MissingDecoder> g_answers;

// The caller must hold g_mutex. An empty result counts as read too, so the lists are not read
// again for it.
const std::vector<MissingDecoderQuery::Package>& Packages() {
  if (!g_packages) {
    g_packages.emplace();
    for (packages::DecoderPackage& p : packages::ReadDecoderPackages(packages::AptListsFolder()))
      g_packages->push_back({std::move(p.package), std::move(p.caps)});
  }
  return *g_packages;
}

MissingDecoder Ask(bool audio, uint32_t code) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  // The audio flag keeps equal numbers apart: tag 0x55 and video code 0x55 are two entries.
  const auto key = std::make_pair(audio, code);
  if (const auto it = g_answers.find(key); it != g_answers.end()) return it->second;
  MissingDecoderQuery query;
  query.audio = audio;
  query.code = code;
  query.packages = Packages();
  Writer w;
  w.U8(static_cast<uint8_t>(Request::MissingDecoder));
  Encode(w, query);
  std::vector<uint8_t> bytes;
  // A failed request or decode gives an empty result that is not kept, so the next call asks
  // again.
  if (IsFailure(Call(w.bytes(), &bytes))) return {};
  Reader r(bytes);
  MissingDecoderAnswer answer;
  if (!Decode(r, &answer)) return {};
  // Sorting makes the package picked below the first by order, whatever order the helper listed
  // them in.
  std::sort(answer.packages.begin(), answer.packages.end());
  MissingDecoder missing{answer.description, answer.installerDetail, answer.caps, answer.packages,
                         answer.packages.empty() ? std::string() : answer.packages.front()};
  return g_answers[key] = std::move(missing);
}

}  // namespace

MissingDecoder MissingVideoDecoder(uint32_t fourcc) { return Ask(false, fourcc); }

MissingDecoder MissingAudioDecoder(uint16_t formatTag) { return Ask(true, formatTag); }

void ForgetMissingDecoders() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.clear();
  g_packages.reset();
}

}  // namespace platform::media
