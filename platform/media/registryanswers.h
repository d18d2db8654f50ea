#pragma once
// Answers to questions about the framework's registry rather than about a
// file: which decoders take a code or a tag, which splitter a file's type
// gets, what the registry says of a stream's caps. Such an answer follows
// from the installed plugins, the disabled elements and the helper's
// language alone, and the same few questions come file after file and run
// after run; asking means starting the helper, and GStreamer's set-up costs
// more processor time than the headers of a whole folder.
//
// So the answers are kept for the run and, between runs, in the user's cache
// folder ($XDG_CACHE_HOME/kelvidor/framework-answers), together with the
// state of what they came from: every plugin file in the registry, the
// folders GStreamer takes plugins from (a plugin added to or removed from one
// changes its folder), the helper program, the environment variables that
// steer GStreamer's registry and the program's version. When any of these is
// not as it was, the kept answers are dropped: an answer is never used for
// another set of plugins. A damaged or foreign file counts as none. Failed
// requests are not kept.
#include <cstdint>
#include <vector>

#include "platform/wire/mediadata.h"

namespace platform::media {

// The answer's bytes for a request's bytes (one of VideoDecoders,
// AudioDecoders, Splitter, StreamCaps): kept, or asked of the helper (see
// Call) and kept.
StatusCode AskRegistry(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer);

// True when answers kept by an earlier run are there for the plugins
// installed now, so that a run which asks nothing else need not start the
// helper. Looks at the file once per process.
bool KeptRegistryAnswersHold();

// Writes the answers on disk when this run added to them (the end of a run
// of analysis calls it). Nothing happens when there is nothing new.
void SaveRegistryAnswers();

// Forgets every answer, kept for the run and on disk (after decoders were
// installed).
void ForgetRegistryAnswers();

// Counts the forgetting: the decoded answers kept elsewhere for the run are
// dropped when it moves on.
uint64_t RegistryAnswersGeneration();

// Test support: the answers of this process are let go without a write, and
// the file is read again at the next question, as by a new process.
void ReadRegistryAnswersAnew();

}  // namespace platform::media
