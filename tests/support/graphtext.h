#pragma once
// A playback graph as text, one line a filter with its pins: two graphs
// compare, and a failed comparison shows, filter for filter.
#include <cstdio>
#include <string>

#include "platform/wire/mediadata.h"

namespace testutil {

inline std::string GraphText(const platform::media::RenderAnswer& a) {
  namespace media = platform::media;
  std::string out = "status " + std::to_string(static_cast<int32_t>(a.status.code)) + " " + a.status.text + "\n";
  for (const media::Filter& f : a.graph.filters) {
    out += f.name + " role " + std::to_string(static_cast<int>(f.role)) + ":";
    for (const media::Pin& p : f.pins) {
      char pin[96];
      std::snprintf(pin, sizeof pin, " [%s %d.%d major %d code %08x]",
                    p.direction == media::PinDirection::Input ? "in" : "out", p.peerFilter, p.peerPin,
                    static_cast<int>(p.major), p.subtypeCode);
      out += pin;
    }
    out += "\n";
  }
  return out;
}

}  // namespace testutil
