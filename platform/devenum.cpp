#include "platform/devenum.h"

#include <memory>
#include <vector>

#include "platform/codecreg.h"

namespace platform {
namespace {

constexpr HRESULT HResultFromWin32(LONG code) {
  return code == ERROR_SUCCESS ? S_OK : MakeHResult(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu));
}

// The property bag of one filter: its instance key in the store.
class InstanceBag : public IPropertyBag {
 public:
  explicit InstanceBag(std::string key) : key_(std::move(key)) {}
  HRESULT Read(const char* name, VARIANT* value, void*) override {
    if (!name || !value) return E_POINTER;
    std::string text;
    if (!codecs::ReadRegistryText(HKEY_CLASSES_ROOT, key_.c_str(), name, &text))
      return HResultFromWin32(ERROR_FILE_NOT_FOUND);
    value->vt = VT_BSTR;
    value->bstrVal = std::move(text);
    return S_OK;
  }

 private:
  std::string key_;
};

class FilterMoniker : public IMoniker {
 public:
  explicit FilterMoniker(std::string clsidText) : clsidText_(std::move(clsidText)) {}
  HRESULT BindToStorage(void*, IMoniker*, const GUID& iid, IPropertyBag** bag) override {
    if (!bag) return E_POINTER;
    *bag = nullptr;
    if (!(iid == IID_IPropertyBag)) return E_NOINTERFACE;
    *bag = new InstanceBag(std::string(codecs::kFilterInstanceKey) + "\\" + clsidText_);
    return S_OK;
  }

 private:
  std::string clsidText_;
};

class FilterEnumerator : public IEnumMoniker {
 public:
  explicit FilterEnumerator(std::shared_ptr<const codecs::Catalogue> cat) : cat_(std::move(cat)) {}
  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
    if (!monikers || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && next_ < cat_->filters.size()) monikers[n++] = new FilterMoniker(cat_->filters[next_++].clsidText);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

 private:
  std::shared_ptr<const codecs::Catalogue> cat_;
  std::size_t next_ = 0;
};

class DeviceEnumerator : public ICreateDevEnum {
 public:
  HRESULT CreateClassEnumerator(const CLSID& category, IEnumMoniker** enumerator, DWORD) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    if (!(category == CLSID_LegacyAmFilterCategory)) return S_FALSE;
    HRESULT hr = S_OK;
    std::shared_ptr<const codecs::Catalogue> cat = codecs::Registered(&hr);
    if (!cat) return hr;
    if (cat->filters.empty()) return S_FALSE;
    *enumerator = new FilterEnumerator(std::move(cat));
    return S_OK;
  }
};

class DmoEnumerator : public IEnumDMO {
 public:
  explicit DmoEnumerator(std::shared_ptr<const codecs::Catalogue> cat) : cat_(std::move(cat)) {}
  HRESULT Next(DWORD count, CLSID* clsids, std::string* names, DWORD* fetched) override {
    if (!clsids || (count > 1 && !fetched)) return E_POINTER;
    DWORD n = 0;
    for (; n < count && next_ < cat_->dmos.size(); ++n, ++next_) {
      clsids[n] = cat_->dmos[next_].clsid;
      if (names) names[n] = cat_->dmos[next_].name;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }

 private:
  std::shared_ptr<const codecs::Catalogue> cat_;
  std::size_t next_ = 0;
};

}  // namespace

void VariantInit(VARIANT* v) {
  if (v) *v = VARIANT{};
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  *v = VARIANT{};
  return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const GUID& iid, ICreateDevEnum** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(clsid == CLSID_SystemDeviceEnum)) return REGDB_E_CLASSNOTREG;
  if (!(iid == IID_ICreateDevEnum)) return E_NOINTERFACE;
  *object = new DeviceEnumerator;
  return S_OK;
}

HRESULT DMOEnum(const GUID&, DWORD, DWORD, const DMO_PARTIAL_MEDIATYPE*, DWORD, const DMO_PARTIAL_MEDIATYPE*,
                IEnumDMO** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  HRESULT hr = S_OK;
  std::shared_ptr<const codecs::Catalogue> cat = codecs::Registered(&hr);
  if (!cat) return hr;
  *enumerator = new DmoEnumerator(std::move(cat));
  return S_OK;
}

}  // namespace platform
