#pragma once
// Every installed decoder of a video code or an audio tag. The layer names
// only the decoders autoplugging would try first, so they are disabled and
// the layer asked again until it names none; the disabling marks are lifted
// before returning.
#include <cstdint>
#include <set>
#include <string>

#include "platform/media/decoders.h"
#include "platform/media/mediahost.h"

namespace testutil {

namespace detail {
template <typename Ask>
std::set<std::string> Exhaust(Ask ask) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {  // more decoders of one code than any installation has
    const auto found = ask();
    if (found.empty()) break;
    for (const auto& d : found) names.insert(d.element);
    platform::media::SetDisabledElements(names);
  }
  platform::media::SetDisabledElements({});
  return names;
}
}  // namespace detail

inline std::set<std::string> AllVideoDecoders(uint32_t fourcc) {
  return detail::Exhaust([&] { return platform::VideoDecoders(fourcc); });
}

inline std::set<std::string> AllAudioDecoders(uint16_t tag) {
  return detail::Exhaust([&] { return platform::AudioDecoders(tag); });
}

}  // namespace testutil
