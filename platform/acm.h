#pragma once
// The Audio Compression Manager's driver enumeration over the installed
// audio decoders: one driver per plugin that provides audio decoders (see
// platform/installed.h), its format tags the wave format tags its decoders
// accept, in tag order, each named by the plugin's best decoder for it.
//
// acmDriverEnum lists the drivers in the order of their aliases; opening a
// driver fails when its module file cannot be read. Enumerating registers
// the installed codecs in the registry store first (platform/codecreg.h).
#include <cstdint>

#include "platform/decoders.h"

namespace platform {

struct AcmDriverIdObject;
using HACMDRIVERID = AcmDriverIdObject*;

constexpr uint32_t ACMDRIVERDETAILS_SIZE = 920;  // cbStruct of the 32-bit ANSI record
constexpr uint32_t ACM_DRIVERENUMF_NOLOCAL = 0x40000000;
constexpr uint32_t ACM_DRIVERENUMF_DISABLED = 0x80000000;

constexpr uint32_t MakeAcmVersion(uint32_t major, uint32_t minor, uint32_t build) {
  return major << 24 | minor << 16 | build;
}

struct ACMDRIVERDETAILSA {
  uint32_t cbStruct = 0;
  uint32_t fccType = 0;  // "audc"
  uint32_t fccComp = 0;
  uint16_t wMid = 0;
  uint16_t wPid = 0;
  uint32_t vdwACM = 0;     // the ACM version the driver was built for
  uint32_t vdwDriver = 0;  // MakeAcmVersion of the plugin's version
  uint32_t fdwSupport = 0;
  uint32_t cFormatTags = 0;
  uint32_t cFilterTags = 0;
  uint32_t hicon = 0;  // no icons here
  char szShortName[32] = {};   // the plugin name
  char szLongName[128] = {};   // its description
  char szCopyright[80] = {};   // its package
  char szLicensing[128] = {};  // its license
  char szFeatures[512] = {};   // its origin
};
static_assert(sizeof(ACMDRIVERDETAILSA) == ACMDRIVERDETAILS_SIZE);

// Called once per driver; returning false ends the enumeration.
using ACMDRIVERENUMCB = bool (*)(HACMDRIVERID driverId, uintptr_t instance, uint32_t support);

// MMSYSERR_NOERROR, MMSYSERR_INVALPARAM without a callback, MMSYSERR_ERROR
// when the framework cannot be asked.
int acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t flags);

// Fills the first cbStruct bytes (at most ACMDRIVERDETAILS_SIZE) and sets
// cbStruct to the bytes filled. MMSYSERR_INVALHANDLE for an unknown id.
int acmDriverDetailsA(HACMDRIVERID driverId, ACMDRIVERDETAILSA* details, uint32_t flags);

// MMSYSERR_NODRIVER when the driver's module file cannot be read.
int acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID driverId, uint32_t flags);
int acmDriverClose(HACMDRIVER driver, uint32_t flags);

// acmFormatTagDetailsA on an opened driver.
int DriverFormatTagDetails(HACMDRIVER driver, ACMFORMATTAGDETAILS* details, uint32_t flags);

}  // namespace platform
