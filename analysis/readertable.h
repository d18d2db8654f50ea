#pragma once
// The one table that binds each container kind to its reader. The pipeline
// reads the file it opened through it, and so do the Read* entry points.
#include <string>

#include "analysis/mediainfo.h"
#include "analysis/source.h"

namespace analysis {

// Describes the file whose bytes are `source` (named fileName) into mi: 0 on
// success, else the reader's failure code, with its reason in the report or,
// for the media framework's probe, in LastErrorText.
using ReadFunction = int (*)(const ByteSource& source, const std::string& fileName, MediaInfo& mi,
                             ReaderReport& report);

// The reader of a kind; null for Undetected.
ReadFunction ReaderOf(ContainerKind kind);

}  // namespace analysis
