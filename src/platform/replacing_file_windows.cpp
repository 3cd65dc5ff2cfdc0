#include <windows.h>

#include "platform/replacing_file.h"

namespace quorvel {

// Symbolic links are rare on Windows and need rights to make; the name is replaced as it is.
std::string ReplacingFile::followLinks(const std::string& path) {
  return path;
}

ReplacingFile::Kind ReplacingFile::kindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::Folder;
  return Kind::Regular;
}

bool ReplacingFile::renameOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void ReplacingFile::remove(const std::string& path) {
  DeleteFileA(path.c_str());
}

}  // namespace quorvel
