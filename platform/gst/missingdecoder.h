#pragma once
// What GStreamer says of a decoder that is missing: from the caps a code
// stands for, pbutils' description and installer detail, and which of the
// distribution's decoder packages serve those caps.
#include "platform/wire/mediawire.h"

namespace platform::gst {

media::MissingDecoderAnswer DescribeMissingDecoder(const media::MissingDecoderQuery& query);

}  // namespace platform::gst
