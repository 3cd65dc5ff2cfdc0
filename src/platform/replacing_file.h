// A file that is replaced whole or not at all (replacing_file.cpp, with its POSIX and Windows
// halves). The new version is written to a temporary file beside the old one, created
// exclusively, and renamed over it once everything is written; until then the old version stays
// as it was, and on every failure, or a signal (see interrupts.h), the temporary file goes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_handle.h"

namespace quorvel {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { abandon(); }

  // Starts a new version of `path`. A symbolic link keeps pointing where it points: what it
  // points to is replaced. A name that is neither a regular file nor a link to one (a FIFO, a
  // device) is written straight through, as a stream. False when nothing can be written there:
  // a folder, a folder that cannot be written to or that does not exist.
  bool open(const std::string& path);
  // Standard output instead, written as a stream.
  bool openStandardOutput();
  // Writes all of `size` bytes; false when they could not all be written.
  bool write(const char* data, std::size_t size);
  // Puts the new version in place; false when it could not be finished, and then nothing changed.
  bool commit();
  // Drops the new version: the old one stays as it was.
  void abandon();

 private:
  enum class Kind : unsigned char { Missing, Regular, Folder, Stream };

  // The path with every symbolic link followed, as far as the links go.
  static std::string followLinks(const std::string& path);
  static Kind kindOf(const std::string& path);
  static bool renameOver(const std::string& from, const std::string& to);
  static void remove(const std::string& path);
  // The temporary file is no longer ours: removed, unless it `renamed` into the file's place.
  void dropTemporary(bool renamed);

  FileHandle file_;
  std::string target_;
  std::string temporary_;  // empty when the file is written as a stream
  bool open_ = false;
};

}  // namespace quorvel
