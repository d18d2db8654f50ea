#include "catalogue/codecmarks.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/codecreg.h"
#include "platform/registry.h"

namespace catalogue {

using namespace platform;

namespace {

using codecs::HasDisablingMark;
using codecs::kDisablingMark;
// Read buffers of the edits: a driver name of Drivers32 and a registered name
// when the mark is removed, a registered name when it is put in front.
constexpr DWORD kDriverBuffer = 200, kNameBuffer = 200, kMarkedNameBuffer = 199;

class Key {
 public:
  Key(HKEY root, const std::string& path) {
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }

  // A text value read into a buffer of the given size; none when it is
  // missing, not a text, or larger than the buffer.
  std::optional<std::string> Text(const char* name, DWORD buffer) const {
    std::vector<BYTE> data(buffer);
    DWORD type = REG_NONE, size = buffer;
    if (RegQueryValueEx(key_, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, strnlen(text, size));
  }

  // Stored as REG_SZ with its terminating zero.
  void SetText(const char* name, const std::string& text) const {
    RegSetValueEx(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() + 1));
  }

 private:
  HKEY key_ = nullptr;
};

std::string WithMark(const std::string& text) { return HasDisablingMark(text) ? text : kDisablingMark + text; }
std::string WithoutMark(const std::string& text) { return HasDisablingMark(text) ? text.substr(1) : text; }

// Drivers32 "vidc.<code>": a value that is missing is not written.
void EditVideoDriver(const std::string& code, bool mark) {
  const Key key(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key);
  if (!key) return;
  const std::string name = "vidc." + code;
  const std::optional<std::string> driver = key.Text(name.c_str(), kDriverBuffer);
  if (!driver) return;
  key.SetText(name.c_str(), mark ? WithMark(*driver) : WithoutMark(*driver));
}

// The default value of HKCR "CLSID\<id>", the class's registered name.
void EditClassName(const std::string& id, bool mark) {
  const Key key(HKEY_CLASSES_ROOT, codecs::ClassKey(id));
  if (!key) return;
  const std::optional<std::string> name = key.Text("", mark ? kMarkedNameBuffer : kNameBuffer);
  if (!name) return;
  key.SetText("", mark ? WithMark(*name) : WithoutMark(*name));
}

// The "CLSID" value of the filter's instance key in the filter category.
void EditFilterInstance(const std::string& id, bool mark) {
  const Key key(HKEY_CLASSES_ROOT, codecs::FilterInstanceKey(id));
  if (key) key.SetText("CLSID", mark ? kDisablingMark + id : id);
}

void Edit(int list, const std::string& id, bool mark) {
  switch (list) {
    case kVideoList: EditVideoDriver(id, mark); break;
    case kFilterList:
      EditFilterInstance(id, mark);
      EditClassName(id, mark);
      break;
    case kDmoList: EditClassName(id, mark); break;
    default: break;  // audio codecs carry no mark
  }
}

}  // namespace

void PutDisablingMark(int list, const std::string& id) { Edit(list, id, true); }
void RemoveDisablingMark(int list, const std::string& id) { Edit(list, id, false); }

}  // namespace catalogue
