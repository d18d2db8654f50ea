#include "analysis/videoheaders.h"

#include <numeric>
#include <vector>

#include "analysis/elementary.h"
#include "analysis/mpeg.h"

namespace analysis {
namespace {

// The NAL unit's payload without its emulation prevention bytes (00 00 03),
// at most limit bytes of it.
std::vector<uint8_t> Unescape(ByteView nal, std::size_t limit = 1024) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (std::size_t i = 0; i < nal.size() && out.size() < limit; ++i) {
    const uint8_t b = nal.U8(i);
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

// Calls f with each NAL unit (from its header byte to the next start code)
// of Annex B data until it returns true.
template <typename F>
bool ForEachNal(ByteView data, F f) {
  std::size_t i = 0;
  const std::size_t n = data.size();
  auto nextStart = [&](std::size_t from) {
    for (std::size_t k = from; k + 3 <= n; ++k)
      if (data.U8(k) == 0 && data.U8(k + 1) == 0 && data.U8(k + 2) == 1) return k;
    return n;
  };
  i = nextStart(0);
  while (i < n) {
    const std::size_t begin = i + 3;
    std::size_t end = nextStart(begin);
    const std::size_t next = end;
    while (end > begin && data.U8(end - 1) == 0) --end;  // trailing zeros of a four-byte start code
    if (f(data.Sub(begin, end - begin))) return true;
    i = next;
  }
  return false;
}

void SkipScalingList(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = static_cast<int>(((int64_t{last} + r.Se()) % 256 + 256) % 256);
    last = next == 0 ? last : next;
    if (r.Overrun()) return;
  }
}

// Sample aspect ratios of aspect_ratio_idc 1-16 (H.264 table E-1).
constexpr uint16_t kSar[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                  {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                  {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

}  // namespace

void ReduceFraction(uint32_t& num, uint32_t& den) {
  if (num == 0 || den == 0) return;
  const uint32_t g = std::gcd(num, den);
  num /= g;
  den /= g;
}

VideoHeader FindMpegVideoSequence(ByteView data) {
  VideoHeader v;
  for (std::size_t i = 0; i + 12 <= data.size(); ++i) {
    if (data.U8(i) != 0 || data.U8(i + 1) != 0 || data.U8(i + 2) != 1) continue;
    const uint8_t code = data.U8(i + 3);
    if (code == 0xB3 && !v.found) {
      BitReader r(data.Sub(i + 4, 8));
      v.width = static_cast<int32_t>(r.Bits(12));
      v.height = static_cast<int32_t>(r.Bits(12));
      r.Skip(4);  // aspect_ratio_information
      const uint32_t rate = MpegFrameRate(r.Bits(4));
      v.bitRate = r.Bits(18) * 400;
      if (v.width == 0 || v.height == 0) return VideoHeader{};
      v.found = true;
      if (rate) {
        v.fpsNum = rate;
        v.fpsDen = 1000;
        // 23.976 and the other NTSC rates are n*1000/1001 exactly.
        if (rate % 1000 != 0) {
          v.fpsNum = (rate + 999) / 1000 * 1000;
          v.fpsDen = 1001;
        }
        ReduceFraction(v.fpsNum, v.fpsDen);
      }
      i += 11;
    } else if (code == 0xB5 && v.found && (data.U8(i + 4) >> 4) == 1) {
      // The sequence extension: size extensions and the frame rate's factor.
      BitReader r(data.Sub(i + 4, 8));
      r.Skip(4 + 8 + 1 + 2);
      v.width |= static_cast<int32_t>(r.Bits(2) << 12);
      v.height |= static_cast<int32_t>(r.Bits(2) << 12);
      r.Skip(12 + 1 + 8 + 1);
      const uint32_t n = r.Bits(2) + 1, d = r.Bits(5) + 1;
      if (v.fpsNum) {
        v.fpsNum *= n;
        v.fpsDen *= d;
        ReduceFraction(v.fpsNum, v.fpsDen);
      }
      return v;
    } else if (v.found && (code == 0x00 || code == 0xB8)) {
      return v;  // a picture or a GOP: MPEG-1, no extension
    }
  }
  return v;
}

VideoHeader ParseH264Sps(ByteView nal) {
  VideoHeader v;
  if ((nal.U8(0) & 0x1F) != 7) return v;
  const std::vector<uint8_t> rbsp = Unescape(nal.Sub(1));
  BitReader r(ByteView(rbsp.data(), rbsp.size()));
  v.profile = r.Bits(8);
  r.Skip(8);
  v.level = r.Bits(8);
  r.Ue();  // seq_parameter_set_id
  uint32_t chroma = 1;
  bool separatePlanes = false;
  switch (v.profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      chroma = r.Ue();
      if (chroma == 3) separatePlanes = r.Bit();
      r.Ue();
      r.Ue();    // bit depths
      r.Skip(1);  // qpprime_y_zero_transform_bypass_flag
      if (r.Bit())
        for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
          if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
      break;
    default:
      break;
  }
  r.Ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.Skip(1);
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    for (uint32_t i = 0; i < cycle && i < 256 && !r.Overrun(); ++i) r.Se();
  }
  r.Ue();     // max_num_ref_frames
  r.Skip(1);  // gaps_in_frame_num_value_allowed_flag
  const uint32_t widthMbs = r.Ue() + 1, heightMaps = r.Ue() + 1;
  const bool frameMbsOnly = r.Bit();
  if (!frameMbsOnly) r.Skip(1);
  r.Skip(1);  // direct_8x8_inference_flag
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (r.Bit()) {
    cropLeft = r.Ue();
    cropRight = r.Ue();
    cropTop = r.Ue();
    cropBottom = r.Ue();
  }
  if (r.Overrun() || widthMbs > 1024 || heightMaps > 1024) return VideoHeader{};
  const uint32_t arrayType = separatePlanes ? 0 : chroma;
  const uint32_t cropX = arrayType == 0 ? 1 : (arrayType == 3 ? 1 : 2);
  const uint32_t cropY = (arrayType == 0 ? 1 : (arrayType == 1 ? 2 : 1)) * (frameMbsOnly ? 1 : 2);
  const int64_t width = int64_t{widthMbs} * 16 - int64_t{cropX} * (int64_t{cropLeft} + cropRight);
  const int64_t height =
      int64_t{heightMaps} * 16 * (frameMbsOnly ? 1 : 2) - int64_t{cropY} * (int64_t{cropTop} + cropBottom);
  if (width <= 0 || height <= 0) return VideoHeader{};
  v.width = static_cast<int32_t>(width);
  v.height = static_cast<int32_t>(height);
  v.found = true;
  if (r.Bit()) {  // vui_parameters_present_flag
    if (r.Bit()) {
      const uint32_t idc = r.Bits(8);
      if (idc == 255) {
        v.parNum = r.Bits(16);
        v.parDen = r.Bits(16);
      } else if (idc >= 1 && idc <= 16) {
        v.parNum = kSar[idc][0];
        v.parDen = kSar[idc][1];
      }
    }
    if (r.Bit()) r.Skip(1);  // overscan
    if (r.Bit()) {           // video_signal_type
      r.Skip(4);
      if (r.Bit()) r.Skip(24);
    }
    if (r.Bit()) {  // chroma_loc_info
      r.Ue();
      r.Ue();
    }
    if (r.Bit()) {  // timing_info_present_flag
      const uint32_t units = r.Bits(32), scale = r.Bits(32);
      if (!r.Overrun() && units && scale) {
        v.fpsNum = scale;
        v.fpsDen = units * 2;
        ReduceFraction(v.fpsNum, v.fpsDen);
      }
    }
  }
  if (v.parNum == 0 || v.parDen == 0) v.parNum = v.parDen = 1;
  return v;
}

VideoHeader FindH264Sps(ByteView data) {
  VideoHeader v;
  ForEachNal(data, [&](ByteView nal) {
    if ((nal.U8(0) & 0x1F) != 7) return false;
    v = ParseH264Sps(nal);
    return v.found;
  });
  return v;
}

VideoHeader ParseHevcSps(ByteView nal) {
  VideoHeader v;
  if (((nal.U8(0) >> 1) & 0x3F) != 33) return v;
  const std::vector<uint8_t> rbsp = Unescape(nal.Sub(2));
  BitReader r(ByteView(rbsp.data(), rbsp.size()));
  r.Skip(4);  // sps_video_parameter_set_id
  const uint32_t subLayers = r.Bits(3);
  r.Skip(1);
  // profile_tier_level: the general profile (88 bits) and level, then the
  // sub-layers' presence flags and what they say.
  r.Skip(2 + 1);
  v.profile = r.Bits(5);
  r.Skip(32 + 48);
  v.level = r.Bits(8);
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (uint32_t i = 0; i < subLayers; ++i) {
    profilePresent[i] = r.Bit();
    levelPresent[i] = r.Bit();
  }
  if (subLayers > 0) r.Skip(2 * (8 - subLayers));
  for (uint32_t i = 0; i < subLayers; ++i) {
    if (profilePresent[i]) r.Skip(88);
    if (levelPresent[i]) r.Skip(8);
  }
  r.Ue();  // sps_seq_parameter_set_id
  const uint32_t chroma = r.Ue();
  if (chroma == 3) r.Skip(1);
  const uint32_t width = r.Ue(), height = r.Ue();
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.Bit()) {
    left = r.Ue();
    right = r.Ue();
    top = r.Ue();
    bottom = r.Ue();
  }
  if (r.Overrun() || width == 0 || height == 0 || width > 65536 || height > 65536) return VideoHeader{};
  const uint32_t subW = chroma == 1 || chroma == 2 ? 2 : 1, subH = chroma == 1 ? 2 : 1;
  const int64_t w = int64_t{width} - int64_t{subW} * (int64_t{left} + right);
  const int64_t h = int64_t{height} - int64_t{subH} * (int64_t{top} + bottom);
  if (w <= 0 || h <= 0) return VideoHeader{};
  v.width = static_cast<int32_t>(w);
  v.height = static_cast<int32_t>(h);
  v.found = true;
  return v;
}

VideoHeader FindHevcSps(ByteView data) {
  VideoHeader v;
  ForEachNal(data, [&](ByteView nal) {
    if (((nal.U8(0) >> 1) & 0x3F) != 33) return false;
    v = ParseHevcSps(nal);
    return v.found;
  });
  return v;
}

}  // namespace analysis
