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
  const auto moveIn = [&](DWORD flags) {
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
    error_ = lastSystemError();
    return false;
  };
  if (!haveEarlier_) return moveIn(MOVEFILE_REPLACE_EXISTING);
  // The earlier page is set aside under a name of its own while the new one takes its place: a
  // replacement that fails part way then never loses both. Without that name, a failure to move
  // the new page in (ERROR_UNABLE_TO_MOVE_REPLACEMENT) would leave the earlier one gone.
  const std::wstring aside = windows::systemPath(folderPath_ + freshTemporaryName());
  if (ReplaceFileW(to.c_str(), from.c_str(), aside.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    DeleteFileW(aside.c_str());
    return true;
  }
  const DWORD failure = GetLastError();
  error_ = lastSystemError();
  if (failure == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The earlier page is aside and the new one could not be moved in: it is tried once more,
    // and else the earlier page goes back to its name.
    if (moveIn(0)) {
      DeleteFileW(aside.c_str());
      return true;
    }
    MoveFileExW(aside.c_str(), to.c_str(), 0);
    return false;
  }
  // The earlier page is where it was (ERROR_UNABLE_TO_MOVE_REPLACEMENT keeps both names when one
  // is set aside), or it went meanwhile: the new page is moved over it, or in.
  return moveIn(MOVEFILE_REPLACE_EXISTING);
}

void ReplacingFile::removeTemporary() {
  DeleteFileW(windows::systemPath(folderPath_ + temporary_).c_str());
}

void ReplacingFile::closeFolder() {
  folderPath_.clear();
}

}  // namespace quorvel
