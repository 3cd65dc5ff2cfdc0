#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/file_names.h"
#include "platform/replacing_file.h"

namespace quorvel {

std::string ReplacingFile::followLinks(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows; past them the open reports the loop.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return at;
    std::string next(target, static_cast<std::size_t>(length));
    // A relative link is relative to the folder that holds the link.
    if (next.front() != '/') next.insert(0, at, 0, fileNameStart(at));
    at = next;
  }
  return at;
}

ReplacingFile::Kind ReplacingFile::kindOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::Regular;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Stream;
}

bool ReplacingFile::renameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void ReplacingFile::remove(const std::string& path) {
  ::unlink(path.c_str());
}

}  // namespace quorvel
