#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_names.h"
#include "platform/replacing_file.h"

namespace quorvel {

namespace {

// Where the file open on `fd` really is, as the system found it: on Linux what /proc says of
// the descriptor, elsewhere the path with its links resolved. Empty when neither answers.
std::string whereOpen(int fd, const std::string& path) {
  char found[PATH_MAX + 1];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), found, PATH_MAX);
  // A path that fills the buffer may have been cut short: no path is better than a wrong one.
  if (length > 0 && length < PATH_MAX && found[0] == '/') {
    return {found, static_cast<std::size_t>(length)};
  }
  if (::realpath(path.c_str(), found) != nullptr) return found;
  return {};
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int openFolder(const std::string& folder) {
#ifdef O_PATH
  constexpr int kFolderOnly = O_PATH;  // needs no read permission, as a path lookup needs none
#else
  constexpr int kFolderOnly = O_RDONLY;
#endif
  return ::open(folder.empty() ? "." : folder.c_str(), kFolderOnly | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

ReplacingFile::Reach ReplacingFile::reach(const std::string& path) {
  if (path.empty()) {
    error_ = ENOENT;
    return Reach::Refused;
  }
  // A name of one of our descriptors is that descriptor, as `-o -` is standard output: opening
  // it anew would start a regular file over from its beginning, and fails for a pipe.
  if (const int named = descriptorNamed(path); named >= 0) {
    const int fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      error_ = errno;
      return Reach::Refused;
    }
    file_.adopt(fd);
    return Reach::Stream;
  }
  // The system follows the links, with its own protections (fs.protected_symlinks) and limits.
  // Opening for writing checks that this process may write the page; nothing is truncated. A
  // FIFO's open waits for its reader, as a shell's redirection does.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = errno;
    struct stat st {};
    // Nothing at the name: the page is created there. A link that leads nowhere is refused, as
    // cp refuses to write through one.
    if (error_ != ENOENT || ::lstat(path.c_str(), &st) == 0) return Reach::Refused;
    const std::size_t nameStart = fileNameStart(path);
    name_ = path.substr(nameStart);
    if (name_.empty()) {
      error_ = EISDIR;
      return Reach::Refused;
    }
    folder_ = openFolder(path.substr(0, nameStart));
    if (folder_ < 0) {
      error_ = errno;
      return Reach::Refused;
    }
    return Reach::File;
  }
  struct stat reached {};
  if (::fstat(fd, &reached) != 0) {
    error_ = errno;
    ::close(fd);
    return Reach::Refused;
  }
  if (!S_ISREG(reached.st_mode)) {
    file_.adopt(fd);
    return Reach::Stream;
  }
  // The page is replaced where the system found it: at the name as given when that name is no
  // link (its folder may be reached through links), else where the descriptor says it is; and
  // only where that name in that folder is the very file that was opened.
  const bool placed = placeAt(path, reached) || placeAt(whereOpen(fd, path), reached);
  const int reason = errno;
  ::close(fd);
  if (!placed) {
    error_ = reason != 0 ? reason : ENOENT;
    return Reach::Refused;
  }
  haveEarlier_ = true;
  earlierMode_ = reached.st_mode & 07777;
  earlierOwner_ = reached.st_uid;
  earlierGroup_ = reached.st_gid;
  return Reach::File;
}

bool ReplacingFile::placeAt(const std::string& path, const struct stat& reached) {
  closeFolder();
  if (path.empty()) return false;
  const std::size_t nameStart = fileNameStart(path);
  struct stat there {};
  errno = 0;
  folder_ = openFolder(path.substr(0, nameStart));
  if (folder_ >= 0 &&
      ::fstatat(static_cast<int>(folder_), path.c_str() + nameStart, &there, AT_SYMLINK_NOFOLLOW) ==
          0 &&
      sameFile(there, reached)) {
    name_ = path.substr(nameStart);
    return true;
  }
  closeFolder();
  return false;
}

bool ReplacingFile::createTemporary() {
  const int fd = ::openat(static_cast<int>(folder_), temporary_.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  file_.adopt(fd);
  return true;
}

void ReplacingFile::adoptEarlierFacts() {
  const int fd = static_cast<int>(file_.native());
  // The owner first: changing it clears the set-user-ID and set-group-ID bits. Only root may give
  // a file away; anyone may give it one of their own groups.
  if (::fchown(fd, earlierOwner_, earlierGroup_) != 0) {
    [[maybe_unused]] const int group = ::fchown(fd, static_cast<uid_t>(-1), earlierGroup_);
  }
  [[maybe_unused]] const int mode = ::fchmod(fd, earlierMode_);
}

bool ReplacingFile::syncData() {
  if (::fdatasync(static_cast<int>(file_.native())) == 0) return true;
  error_ = errno;
  return false;
}

bool ReplacingFile::renameOver() {
  const int folder = static_cast<int>(folder_);
  if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  // The new name is the folder's data: made safe too, so that the page is there after a crash.
  if (sync_) {
    const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) {
      ::fsync(opened);
      ::close(opened);
    }
  }
  return true;
}

void ReplacingFile::removeTemporary() {
  ::unlinkat(static_cast<int>(folder_), temporary_.c_str(), 0);
}

void ReplacingFile::closeFolder() {
  if (folder_ >= 0) ::close(static_cast<int>(folder_));
  folder_ = -1;
}

}  // namespace quorvel
