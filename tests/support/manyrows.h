#pragma once
// A file list of many rows of varied records (kinds, codecs, sizes, names in
// the order a folder scan gives them), and a list view set up as the main
// window sets up its own: for the tests and the benchmark of a long list.
#include <QTreeView>

#include <cstdio>
#include <string>

#include "analysis/mediainfo.h"
#include "app/columns.h"
#include "app/filelist.h"
#include "platform/system/textfield.h"

namespace testutil {

// The list columns the rows are shown and sorted by: the video codec (text)
// and the channels of the first audio track (a number) among them.
inline constexpr app::ColumnIds kManyRowsColumns = {0, 2, 4, 14, 7, -1, -1, -1, -1};

inline void FillManyRows(app::FileList& list, int count) {
  static const char* const kLabels[] = {"AVI", "MPEG", "OGG", "RM", "ASF", "MKV"};
  static const char* const kCodecs[] = {"Xvid MPEG-4", "MPEG-1 Video", "Theora", "RealVideo 1.0", "Windows Media Video 8",
                                        "H.264"};
  static const char* const kAudio[] = {"MPEG Layer-3", "MPEG Layer-2", "Vorbis", "AC-3", "WMA v2", "Opus"};
  analysis::MediaInfo mi{};
  char path[96];
  for (int i = 0; i < count; ++i) {
    mi = analysis::MediaInfo{};
    const int k = static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 8) % 6;
    mi.containerKind = static_cast<uint8_t>(k);
    platform::SetText(mi.containerLabel, kLabels[k]);
    platform::SetText(mi.videoCodecName, kCodecs[k]);
    platform::SetText(mi.audio[0].codecName, kAudio[(k + i / 7) % 6]);
    mi.fileSize = 100000u + static_cast<uint32_t>(i % 9973) * 517u;
    mi.width = 160 + (i % 11) * 16;
    mi.height = 120 + (i % 7) * 16;
    mi.frameRate = 25000;
    mi.videoDuration = mi.fileDuration = static_cast<uint32_t>(i % 3600);
    mi.audioStreamCount = 1;
    mi.audio[0].channels = static_cast<uint8_t>(1 + i % 6);
    mi.audio[0].sampleRate = 44100;
    mi.audio[0].byteRate = 16000;
    mi.videoSupported = analysis::kDecodable;
    mi.audio[0].supported = analysis::kDecodable;
    std::snprintf(path, sizeof path, "/media/archive/%04d/clip-%07d.avi", i / 1000, i);
    list.AddFileItem(mi, path);
  }
}

// The view as the main window has it: a flat list of uniform rows.
inline void SetUpListView(QTreeView& view) {
  view.setRootIsDecorated(false);
  view.setItemsExpandable(false);
  view.setUniformRowHeights(true);
  view.setAllColumnsShowFocus(true);
  view.setSelectionMode(QAbstractItemView::SingleSelection);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
}

}  // namespace testutil
