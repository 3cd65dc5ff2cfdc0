#include <windows.h>

#include "platform/replacing_file.h"
#include "platform/windows_text.h"

namespace quorvel {

// Symbolic links are rare on Windows and need rights to make; the name is replaced as it is.
std::string ReplacingFile::followLinks(const std::string& path) {
  return path;
}

ReplacingFile::Kind ReplacingFile::kindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(windows::systemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::Folder;
  return Kind::Regular;
}

bool ReplacingFile::renameOver(const std::string& from, const std::string& to) {
  return MoveFileExW(windows::systemPath(from).c_str(), windows::systemPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

void ReplacingFile::remove(const std::string& path) {
  DeleteFileW(windows::systemPath(path).c_str());
}

}  // namespace quorvel
