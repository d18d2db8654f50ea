#include "app/missingdecoders.h"

#include "analysis/format.h"
#include "texts/texts.h"

namespace app {

using namespace texts;

std::vector<MissingStream> MissingStreams(const analysis::MediaInfo& mi) {
  std::vector<MissingStream> out;
  const auto add = [&](bool audio, unsigned track, platform::media::MissingDecoder decoder) {
    if (!decoder.description.empty()) out.push_back({audio, track, std::move(decoder)});
  };
  if (mi.videoFourcc[0] != 0 && mi.videoSupported == analysis::kNotDecodable)
    add(false, 0, platform::media::MissingVideoDecoder(analysis::FourccValue(mi)));
  for (unsigned k = 0; k < analysis::TrackCount(mi); ++k) {
    const analysis::AudioTrackInfo& a = mi.audio[k];
    if (a.formatTag != 0 && a.supported == analysis::kNotDecodable)
      add(true, k, platform::media::MissingAudioDecoder(a.formatTag));
  }
  return out;
}

const MissingStream* FindMissing(const std::vector<MissingStream>& missing, bool audio, unsigned track) {
  for (const MissingStream& m : missing)
    if (m.audio == audio && (!audio || m.track == track)) return &m;
  return nullptr;
}

std::string MissingNote(const platform::media::MissingDecoder& decoder) {
  if (decoder.package.empty()) return analysis::FormatText(LangStrings[kTextMissing], {decoder.description});
  return analysis::FormatText(LangStrings[kTextMissingWithPackage], {decoder.description, decoder.package});
}

}  // namespace app
