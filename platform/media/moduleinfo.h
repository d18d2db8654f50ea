#pragma once
// What a module file says about itself: its version, its company and its
// description. Our own programs carry the version they were built with; a
// codec module (a framework plugin's file) carries the plugin's version, its
// package (else its origin) as the company, and its description. Other files
// say nothing.
#include <string>

namespace platform {

struct ModuleInfo {
  std::string version;
  std::string company;  // empty when the module names none
  std::string description;
};

// False when the file is missing or says nothing about itself.
bool ReadModuleInfo(const std::string& path, ModuleInfo* out);

}  // namespace platform
