#pragma once
// The decoder that autoplugging picks for caps. Among the decoders whose sink
// template accepts the caps, those that need the fewest fields added to the
// caps come first (a template that asks for more than the caps say, such as
// the alpha wrappers' "codec-alpha" or the MSS1 decoder's format, fits
// worse), then the best rank, then the factory name. For the fixed caps of a
// demuxer's pad this is decodebin's own choice: a template that accepts them
// whole adds nothing.
#include <gst/gst.h>

namespace platform::gst {

// The decoders of a list (factories; not consumed) that accept caps, in the
// order above. The caller frees the result with gst_plugin_feature_list_free.
GList* DecodersInAutoplugOrder(GList* decoders, const GstCaps* caps);

}  // namespace platform::gst
