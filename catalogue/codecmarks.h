#pragma once
// The disabling mark of the codecs page: a ':' in front of a registry text
// value. Disabling a video codec marks its driver file name in Drivers32
// ("vidc.<code>"); disabling a DirectShow filter marks its class identifier
// in the filter category's instance key and the registered name of its class;
// disabling a DirectX Media Object marks the registered name of its class.
// Enabling removes one mark. Audio codecs carry no mark.
//
// The edits are quiet: a key that cannot be opened or a value that cannot be
// read or written leaves the registry as it was.
#include <string>

namespace catalogue {

// The lists of the codecs page, by the numbers the page gives them.
enum CodecList : int { kVideoList = 0, kAudioList = 1, kFilterList = 2, kDmoList = 3 };

// id: the entry's identifier as the page shows it (a four-character code, or
// a class identifier in braces).
void PutDisablingMark(int list, const std::string& id);
void RemoveDisablingMark(int list, const std::string& id);

}  // namespace catalogue
