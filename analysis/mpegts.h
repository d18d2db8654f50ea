#pragma once
// MPEG transport streams: 188-byte packets (.ts), 192-byte packets with a
// four-byte time code in front (.m2ts, .mts) and 204-byte packets with
// sixteen bytes of error correction after. The program tables (PAT, PMT)
// name the elementary streams and their types; the first PES packets of each
// stream give its format; the time stamps of the first and the last block of
// the file give the duration. Nothing between is read.
#include <cstddef>
#include <cstdint>

#include "analysis/parsed.h"
#include "analysis/source.h"

namespace analysis {

// The first block is read in steps of kTsStepBytes until the tables and the
// first bytes of every stream are in, at most kTsHeadBytes; then the last
// kTsTailBytes. The fuzz build sets small blocks.
#ifndef KV_TS_HEAD_BYTES
#define KV_TS_HEAD_BYTES 1048576
#endif
#ifndef KV_TS_TAIL_BYTES
#define KV_TS_TAIL_BYTES 262144
#endif
inline constexpr std::size_t kTsHeadBytes = KV_TS_HEAD_BYTES;
inline constexpr std::size_t kTsTailBytes = KV_TS_TAIL_BYTES;
inline constexpr std::size_t kTsStepBytes = 65536;
// Packets in a row that must begin with the sync byte before a file is taken
// for a transport stream (or all of a shorter file's, at least two).
inline constexpr int kTsMinPackets = 8;

// 0 when the file is a transport stream with at least one audio or video
// stream it knows and file is filled; -1 otherwise.
int DescribeMpegTs(const ByteSource& source, ParsedFile& file, ReaderReport& report);

}  // namespace analysis
