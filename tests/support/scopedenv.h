#pragma once
// Sets (or unsets) an environment variable for the life of the object; the
// value from before comes back when it goes, however often it was set since.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace testutil {

class ScopedEnv {
 public:
  // No value: the variable is unset.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::optional<std::string>& value) {
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Several variables, each saved the first time it is set.
class ScopedEnvs {
 public:
  void Set(const std::string& name, std::optional<std::string> value) {
    const auto [it, added] = envs_.try_emplace(name, name, value);
    if (!added) it->second.Set(value);
  }

 private:
  std::map<std::string, ScopedEnv> envs_;
};

}  // namespace testutil
