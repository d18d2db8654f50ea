// Without a media framework back-end no decoder is installed.
#include "platform/decoders.h"

namespace platform {

bool ICInfo(uint32_t, uint32_t, ICINFO*) { return false; }

int acmFormatTagDetailsA(void*, ACMFORMATTAGDETAILS*, uint32_t) { return ACMERR_NOTPOSSIBLE; }

}  // namespace platform
