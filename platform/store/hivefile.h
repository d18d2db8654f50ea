#pragma once
// One hive's file as the processes that share it see it: the tree last read,
// read again when the file changed; changes made under the hive's lock (an
// exclusive flock on "<file>.lock", created mode 0600) on the file as it is on
// disk, which is then replaced atomically (a new file "<file>.tmp.XXXXXX",
// synced and renamed into place; the ones a killed writer left are removed
// under the lock). Only a regular file is read. A file that cannot be parsed
// is damaged: its fault is kept (ERROR_INVALID_DATA with the file, the line and
// the fault) until the file changes, and the file is never written over.
//
// Not thread-safe: the store's calls serialise all use of a hive.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/store/hivetree.h"

namespace platform::hive {

// A hive file larger than this is refused (damaged) rather than read into memory.
constexpr std::size_t kMaxHiveFile = 256u << 20;

// How a step on a hive file ended: ERROR_SUCCESS, or a Windows error code and
// the text for the user (empty: the code's own meaning).
struct Result {
  LONG code = ERROR_SUCCESS;
  std::string text;
};

class HiveFile {
 public:
  // hiveName is the root of every key line in the file ("HKEY_LOCAL_MACHINE").
  explicit HiveFile(std::string_view hiveName);
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;

  // Brings the tree up to date with the file at path (a missing file is an
  // empty hive). A damaged file gives its fault every time until it changes.
  Result Refresh(const std::string& path);

  // A change of the hive: lock the file, bring the tree up to date, apply
  // change, and write the file when change reports that it changed something
  // (inside a group, at the group's end instead). change returns an error
  // without touching the tree.
  Result Change(const std::string& path, const std::function<LONG(Node& root, bool* changed)>& change);

  // A group of changes: from its first change to its end the lock is held and
  // the changes stay in the tree; the end of the outermost group writes the
  // file once, when something changed, and gives the result of that write.
  void BeginGroup() { ++groupDepth_; }
  Result EndGroup();

  Node& root() { return root_; }
  // Counts the versions of the tree, so that an enumeration can go on from
  // where it stopped while the tree is the same.
  std::uint64_t version() const { return version_; }

 private:
  // What identifies the version of the file that was read.
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    static Identity Of(const struct stat& st);
    bool operator==(const Identity& o) const;
  };

  void Reset(const std::string& path);
  Result Write();
  int Lock(const std::string& path, Result* result);

  std::string hiveName_;
  std::string file_;
  // The descriptor of the version read stays open: while it is, no other
  // file can get its inode, so an equal identity means the same, unchanged file.
  int fd_ = -1;
  Identity id_;
  Result fault_;  // the file's fault (ERROR_INVALID_DATA), kept until it changes
  Node root_;
  std::uint64_t version_ = 0;
  int groupDepth_ = 0;
  int groupLockFd_ = -1;
  bool groupChanged_ = false;
};

}  // namespace platform::hive
