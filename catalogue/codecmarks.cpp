#include "catalogue/codecmarks.h"

#include <optional>
#include <string>

#include "platform/media/codecreg.h"
#include "platform/store/registry.h"

namespace catalogue {

using namespace platform;

namespace {

using codecs::HasDisablingMark;
using codecs::kDisablingMark;
// Read buffers of the edits: a driver name of Drivers32 and a registered name
// when the mark is removed, a registered name when it is put in front. Only
// text values are edited; one that does not fit its buffer is left alone.
constexpr DWORD kDriverBuffer = 200, kNameBuffer = 200, kMarkedNameBuffer = 199;

// A key whose text values the edits read and write.
RegKey EditedKey(HKEY root, const std::string& path) {
  RegKey key;
  key.Open(root, path, KEY_QUERY_VALUE | KEY_SET_VALUE);
  return key;
}

std::string WithMark(const std::string& text) { return HasDisablingMark(text) ? text : kDisablingMark + text; }
std::string WithoutMark(const std::string& text) { return HasDisablingMark(text) ? text.substr(1) : text; }

// Drivers32 "vidc.<code>": a value that is missing is not written.
void EditVideoDriver(const std::string& code, bool mark) {
  RegKey key = EditedKey(HKEY_LOCAL_MACHINE, codecs::kDrivers32Key);
  if (!key.IsOpen()) return;
  const std::string name = "vidc." + code;
  const std::optional<std::string> driver = key.Text(name.c_str(), kDriverBuffer, RegTextTypes::Strings);
  if (!driver) return;
  key.SetText(name.c_str(), mark ? WithMark(*driver) : WithoutMark(*driver));
}

// The default value of HKCR "CLSID\<id>", the class's registered name.
void EditClassName(const std::string& id, bool mark) {
  RegKey key = EditedKey(HKEY_CLASSES_ROOT, codecs::ClassKey(id));
  if (!key.IsOpen()) return;
  const std::optional<std::string> name = key.Text("", mark ? kMarkedNameBuffer : kNameBuffer, RegTextTypes::Strings);
  if (!name) return;
  key.SetText("", mark ? WithMark(*name) : WithoutMark(*name));
}

// The "CLSID" value of the filter's instance key in the filter category.
void EditFilterInstance(const std::string& id, bool mark) {
  RegKey key = EditedKey(HKEY_CLASSES_ROOT, codecs::FilterInstanceKey(id));
  if (key.IsOpen()) key.SetText("CLSID", mark ? kDisablingMark + id : id);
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
