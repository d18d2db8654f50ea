#pragma once
// Which Debian package provides a decoder: the "Gstreamer-Decoders" fields of
// the packages in APT's lists. Each such field lists, separated by "; ", the
// caps of the streams the package's plugins decode
// ("audio/mpeg, mpegversion=(int)1, layer=(int)3"); whether a package serves
// a stream is a question of caps, which the media helper answers.
#include <string>
#include <vector>

namespace platform::packages {

struct DecoderPackage {
  std::string package;            // "gstreamer1.0-plugins-ugly"
  std::vector<std::string> caps;  // one caps text per entry of its field
};

// The folder of APT's lists: $KELVIDOR_APT_LISTS, else /var/lib/apt/lists.
std::string AptListsFolder();

// The packages of the "*_Packages" lists of folder that have a
// Gstreamer-Decoders field, in the order of the lists' names and of the
// packages in each; a package listed twice (several suites) comes once.
// Plain lists are read as they are; compressed ones (.lz4, .gz, .xz, ...)
// through APT's own helper, which knows every compression APT writes. A list
// that cannot be read is left out.
std::vector<DecoderPackage> ReadDecoderPackages(const std::string& folder);

// The entries of one Gstreamer-Decoders field (its value, continuation lines
// joined), split at the "; " between caps; empty entries are dropped.
std::vector<std::string> SplitDecoderField(const std::string& value);

// The packages of a list's text (Debian control stanzas) that have the field.
std::vector<DecoderPackage> ParseDecoderPackages(const std::string& text);

}  // namespace platform::packages
