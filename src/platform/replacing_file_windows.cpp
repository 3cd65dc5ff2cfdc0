#include <windows.h>

#include <cerrno>

#include "platform/file_names.h"
#include "platform/replacing_file.h"
#include "platform/windows_text.h"

namespace quorvel {

// Symbolic links are rare on Windows and need rights to make: the name is replaced as it is.
ReplacingFile::Reach ReplacingFile::reach(const std::string& path) {
  const std::size_t nameStart = fileNameStart(path);
  if (nameStart == path.size()) {
    error_ = path.empty() ? ENOENT : EISDIR;
    return Reach::Refused;
  }
  const std::wstring wide = windows::systemPath(path);
  // Opening for writing checks that the page may be written (a read-only page may not); nothing
  // is truncated. Folders need FILE_FLAG_BACKUP_SEMANTICS to be opened at all, so they fail here.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = lastSystemError();
    // Nothing at the name: the page is created there; a link that leads nowhere is refused.
    if (error_ != ENOENT || GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return Reach::Refused;
    }
  } else if (GetFileType(file) != FILE_TYPE_DISK) {
    file_.adopt(reinterpret_cast<std::intptr_t>(file));  // NUL, a console, a pipe
    return Reach::Stream;
  } else {
    CloseHandle(file);
    haveEarlier_ = true;
  }
  folderPath_ = path.substr(0, nameStart);
  name_ = path.substr(nameStart);
  return Reach::File;
}

bool ReplacingFile::createTemporary() {
  // Others may read the page while it is written, and the temporary file may be renamed or
  // removed while it is open.
  HANDLE file = CreateFileW(windows::systemPath(folderPath_ + temporary_).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = lastSystemError();
    return false;
  }
  file_.adopt(reinterpret_cast<std::intptr_t>(file));
  return true;
}

// ReplaceFileW gives the new page the earlier one's attributes and access rights.
void ReplacingFile::adoptEarlierFacts() {}

bool ReplacingFile::syncData() {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(file_.native()))) return true;
  error_ = lastSystemError();
  return false;
}

bool ReplacingFile::renameOver() {
  const std::wstring from = windows::systemPath(folderPath_ + temporary_);
  const std::wstring to = windows::systemPath(folderPath_ + name_);
  // An earlier page that went meanwhile leaves nothing to replace: then the page is moved in.
  const bool placed =
      (haveEarlier_ && ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
      MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!placed) error_ = lastSystemError();
  return placed;
}

void ReplacingFile::removeTemporary() {
  DeleteFileW(windows::systemPath(folderPath_ + temporary_).c_str());
}

void ReplacingFile::closeFolder() {
  folderPath_.clear();
}

}  // namespace quorvel
