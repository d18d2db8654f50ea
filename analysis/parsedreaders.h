#pragma once
// Our own readers of the files without a container magic (MP4/QuickTime, MPEG
// audio, WAV, AIFF, FLAC, AAC, AC-3, TS, FLV, ...), tried in turn over a
// file's bytes. What they find (analysis/parsed.h) answers the media
// framework's questions about the file (analysis/parsedgraph.h) in place of a
// GStreamer preroll.
//
// A reader has the shape
//   int Describe<Format>(const ByteSource& source, ParsedFile& file, ReaderReport& report);
// and returns 0 when it recognised the file and read it, else -1: with
// report.errorText empty when the file is simply not of its format (the next
// reader is tried), with the reason when it is of its format but cannot be
// read (no other reader is tried; the reason is the file's failure text). It
// rejects a file of another format from its first bytes, reads a bounded
// amount (the first and last blocks and what an index points to, never the
// whole file), opens nothing and shows nothing.
//
// To add a reader: declare its Describe function in its own header, and add
// one line to the table in parsedreaders.cpp, in its place: formats with a
// strong signature (box or chunk types, magics) before those found by a weak
// sync word (MPEG audio, ADTS, AC-3, DTS).
#include <span>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

using ParsedReader = int (*)(const ByteSource& source, ParsedFile& file, ReaderReport& report);

struct ParsedReaderEntry {
  const char* name;  // for tests and reports, e.g. "ISO base media"
  ParsedReader describe;
};

// The readers in the order they are tried.
std::span<const ParsedReaderEntry> ParsedReaders();

// Tries the readers in order. 0 when one read the file (file filled, *used
// naming it when given), -1 when none knows it (report.errorText empty) or
// the one that knows it failed (its reason in report.errorText).
int DescribeParsed(const ByteSource& source, ParsedFile& file, ReaderReport& report,
                   const ParsedReaderEntry** used = nullptr);

}  // namespace analysis
