#pragma once
// The DirectShow system device enumerator and the DirectX Media Object
// enumeration, over the installed elements (platform/installed.h): the
// legacy filter category holds the elements that take part in playback,
// DMOEnum lists the transform elements. Both register the installed codecs
// in the registry store first (platform/codecreg.h); a filter's property bag
// is its instance key there, so what it reads carries the marks written to
// the store.
//
// The objects are reference counted as COM objects are: every pointer handed
// out holds a reference that its receiver releases.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/clsid.h"
#include "platform/mediatypes.h"
#include "platform/wintypes.h"

namespace platform {

using ULONG = uint32_t;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// {62BE5D10-60EB-11d0-BD3B-00A0C911CE86}
constexpr CLSID CLSID_SystemDeviceEnum{0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {083863F1-70DE-11d0-BD40-00A0C911CE86}
constexpr CLSID CLSID_LegacyAmFilterCategory{0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {29840822-5B84-11D0-BD3B-00A0C911CE86}
constexpr GUID IID_ICreateDevEnum{0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {55272A00-42CB-11CE-8135-00AA004BB851}
constexpr GUID IID_IPropertyBag{0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_BSTR = 8;

// A property value: only texts are used here.
struct VARIANT {
  uint16_t vt = VT_EMPTY;
  std::string bstrVal;
};
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);

class IUnknown {
 public:
  ULONG AddRef() { return ++refs_; }
  ULONG Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  IUnknown() = default;
  virtual ~IUnknown() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

class IPropertyBag : public IUnknown {
 public:
  // A text property as VT_BSTR; the store's error as an HRESULT when the
  // property is missing or not a text.
  virtual HRESULT Read(const char* name, VARIANT* value, void* errorLog) = 0;
};

class IMoniker : public IUnknown {
 public:
  // iid must be IID_IPropertyBag (else E_NOINTERFACE).
  virtual HRESULT BindToStorage(void* bindContext, IMoniker* left, const GUID& iid, IPropertyBag** bag) = 0;
};

class IEnumMoniker : public IUnknown {
 public:
  // S_OK when count monikers were given, S_FALSE when fewer (the end).
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
};

class ICreateDevEnum : public IUnknown {
 public:
  // S_OK with an enumerator; S_FALSE and none for an empty or unknown
  // category; the framework's status when it cannot be asked.
  virtual HRESULT CreateClassEnumerator(const CLSID& category, IEnumMoniker** enumerator, DWORD flags) = 0;
};

// Only the system device enumerator is a class here (else
// REGDB_E_CLASSNOTREG); no outer object (else CLASS_E_NOAGGREGATION).
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const GUID& iid, ICreateDevEnum** object);

constexpr DWORD DMO_ENUMF_INCLUDE_KEYED = 0x1;

struct DMO_PARTIAL_MEDIATYPE {
  GUID type;
  GUID subtype;
};

class IEnumDMO : public IUnknown {
 public:
  // S_OK when count objects were given (class identifier and name each),
  // S_FALSE when fewer.
  virtual HRESULT Next(DWORD count, CLSID* clsids, std::string* names, DWORD* fetched) = 0;
};

// All transform elements, whatever category and types are asked for; the
// framework's status when it cannot be asked.
HRESULT DMOEnum(const GUID& category, DWORD flags, DWORD inTypeCount, const DMO_PARTIAL_MEDIATYPE* inTypes,
                DWORD outTypeCount, const DMO_PARTIAL_MEDIATYPE* outTypes, IEnumDMO** enumerator);

}  // namespace platform
