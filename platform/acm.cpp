/*
 * Answers the ACM driver calls from the registered codec catalogue. acmDriverEnum makes the driver
 * ids and hands them to a callback; an id then yields the driver's details or opens a driver,
 * whose handle DriverFormatTagDetails needs. Ids and handles are raw pointers, looked up under one
 * mutex in the sets below before they are dereferenced, so an unknown one gives
 * MMSYSERR_INVALHANDLE. An id is known only after an enumeration has made it.
 */
#include "platform/acm.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/codecreg.h"
#include "platform/textfield.h"

namespace platform {

struct AcmDriverIdObject {
  // Shared ownership keeps the catalogue alive as long as the id. Its address, part of the key in
  // g_ids, therefore cannot be reused by a later catalogue.
  std::shared_ptr<const codecs::Catalogue> catalogue;
  std::size_t index = 0;
  const codecs::AcmDriver& driver() const { return catalogue->drivers[index]; }
};

struct AcmDriverObject {
  const AcmDriverIdObject* id = nullptr;
};

namespace {

std::mutex g_mutex;
// Driver ids live as long as the process: a catalogue's ids are made once.
std::map<std::pair<const codecs::Catalogue*, std::size_t>, std::unique_ptr<AcmDriverIdObject>> g_ids;
std::set<const AcmDriverIdObject*> g_liveIds;
std::set<AcmDriverObject*> g_open;

// Compares the pointer's value only, without reading through it. The caller holds g_mutex.
const AcmDriverIdObject* FindId(HACMDRIVERID id) {
  return g_liveIds.count(id) ? id : nullptr;
}

}  // namespace

int acmDriverEnum(ACMDRIVERENUMCB callback, uintptr_t instance, uint32_t) {
  if (!callback) return MMSYSERR_INVALPARAM;
  const std::shared_ptr<const codecs::Catalogue> cat = codecs::Registered();
  if (!cat) return MMSYSERR_ERROR;
  // The ids are gathered under the lock and the callbacks run after it is released: a callback
  // that calls acmDriverDetailsA or acmDriverOpen takes the same non-recursive mutex.
  std::vector<std::pair<HACMDRIVERID, uint32_t>> ids;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (std::size_t i = 0; i < cat->drivers.size(); ++i) {
      auto& slot = g_ids[{cat.get(), i}];
      if (!slot) {
        slot = std::make_unique<AcmDriverIdObject>(AcmDriverIdObject{cat, i});
        g_liveIds.insert(slot.get());
      }
      const uint32_t support =
          cat->drivers[i].converter ? ACMDRIVERDETAILS_SUPPORTF_CONVERTER : ACMDRIVERDETAILS_SUPPORTF_CODEC;
      ids.emplace_back(slot.get(), support);
    }
  }
  for (const auto& [id, support] : ids)
    if (!callback(id, instance, support)) break;
  return MMSYSERR_NOERROR;
}

int acmDriverDetailsA(HACMDRIVERID driverId, ACMDRIVERDETAILSA* details, uint32_t) {
  if (!details || details->cbStruct < sizeof(uint32_t)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(g_mutex);
  const AcmDriverIdObject* id = FindId(driverId);
  if (!id) return MMSYSERR_INVALHANDLE;
  const codecs::AcmDriver& d = id->driver();
  ACMDRIVERDETAILSA full;
  // The caller's size limits the copy below: with 8 it gets the first 8 bytes and cbStruct 8, and
  // a size above ACMDRIVERDETAILS_SIZE is cut to that.
  full.cbStruct = std::min<uint32_t>(details->cbStruct, ACMDRIVERDETAILS_SIZE);
  full.fccType = MakeFourcc('a', 'u', 'd', 'c');
  full.vdwACM = MakeAcmVersion(4, 0, 0);
  full.vdwDriver = d.version;
  full.fdwSupport = d.converter ? ACMDRIVERDETAILS_SUPPORTF_CONVERTER : ACMDRIVERDETAILS_SUPPORTF_CODEC;
  full.cFormatTags = static_cast<uint32_t>(d.tags.size());
  SetText(full.szShortName, d.shortName);
  SetText(full.szLongName, d.longName);
  SetText(full.szCopyright, d.copyright);
  SetText(full.szLicensing, d.licensing);
  SetText(full.szFeatures, d.features);
  std::memcpy(details, &full, full.cbStruct);
  return MMSYSERR_NOERROR;
}

int acmDriverOpen(HACMDRIVER* driver, HACMDRIVERID driverId, uint32_t) {
  if (!driver) return MMSYSERR_INVALPARAM;
  *driver = nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  const AcmDriverIdObject* id = FindId(driverId);
  if (!id) return MMSYSERR_INVALHANDLE;
  const std::string& module = id->driver().module;
  // The module is not loaded, only tested for being readable. A driver without one can still be
  // enumerated and described.
  if (module.empty() || ::access(module.c_str(), R_OK) != 0) return MMSYSERR_NODRIVER;
  auto* opened = new AcmDriverObject{id};
  g_open.insert(opened);
  *driver = opened;
  return MMSYSERR_NOERROR;
}

int acmDriverClose(HACMDRIVER driver, uint32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Erasing comes first, so delete is reached only for a handle still in the set.
  if (!g_open.erase(driver)) return MMSYSERR_INVALHANDLE;
  delete driver;
  return MMSYSERR_NOERROR;
}

int DriverFormatTagDetails(HACMDRIVER driver, ACMFORMATTAGDETAILS* details, uint32_t flags) {
  if (!details || details->cbStruct < ACMFORMATTAGDETAILS_SIZE) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_open.count(driver)) return MMSYSERR_INVALHANDLE;
  const codecs::AcmDriver& d = driver->id->driver();
  // Starts out of range, so a tag that is not found fails the check below: with 3 tags index stays
  // 3, giving ACMERR_NOTPOSSIBLE. The same check bounds an index from the caller.
  std::size_t index = d.tags.size();
  if (flags == ACM_FORMATTAGDETAILSF_INDEX) {
    index = details->dwFormatTagIndex;
  } else if (flags == ACM_FORMATTAGDETAILSF_FORMATTAG) {
    for (std::size_t i = 0; i < d.tags.size(); ++i)
      if (d.tags[i].tag == details->dwFormatTag) index = i;
  } else {
    return MMSYSERR_NOTSUPPORTED;
  }
  if (index >= d.tags.size()) return ACMERR_NOTPOSSIBLE;
  const codecs::AcmFormatTag& t = d.tags[index];
  details->dwFormatTagIndex = static_cast<uint32_t>(index);
  details->dwFormatTag = t.tag;
  details->cbFormatSize = kWaveFormatExSize;
  details->fdwSupport = d.converter ? ACMDRIVERDETAILS_SUPPORTF_CONVERTER : ACMDRIVERDETAILS_SUPPORTF_CODEC;
  details->cStandardFormats = 1;
  SetText(details->szFormatTag, t.name);
  return MMSYSERR_NOERROR;
}

}  // namespace platform
