// A file that is replaced whole or not at all (replacing_file.cpp, with its POSIX and Windows
// halves). The new version is written to a temporary file beside the old one, created
// exclusively, and renamed over it once everything is written; until then the old version stays
// as it was, and on every failure, or a signal (see interrupts.h), the temporary file goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_handle.h"

#ifndef _WIN32
struct stat;
#endif

namespace quorvel {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { abandon(); }

  // Starts a new version of `path`, reached as the system reaches it when the name is opened:
  // the system follows links, with its own protections and limits, and the program never reads
  // one itself. A regular file is replaced where it really is, keeping its permission bits (and
  // its owner and group where the system allows); it must be writable by this process. A FIFO or
  // a device is written as a stream, and so is a name of one of this process's descriptors
  // (/dev/stdout, /dev/fd/N). A missing name is created in its folder, but a link that leads
  // nowhere is refused, as are folders and whatever the system refuses to open. False when
  // refused; error() then says why.
  bool open(const std::string& path);
  // Standard output instead, written as a stream.
  bool openStandardOutput();
  // Writes all of `size` bytes; false when they could not all be written.
  bool write(const char* data, std::size_t size);
  // Puts the new version in place; false when it could not be finished, and then nothing changed.
  bool commit();
  // Drops the new version: the old one stays as it was.
  void abandon();
  // The system's reason (see lastSystemError) for the last open, write or commit that failed.
  int error() const { return error_; }

  // Whether the page is made safe on the disk (fdatasync) before it takes the old one's place.
  void setSync(bool sync) { sync_ = sync; }

  // The temporary file's name for a page named `name` (a file name, no folder) and six random
  // letters: ".NAME.XXXXXX", with NAME cut short (at a UTF-8 character's start) so that the
  // whole stays within the 255 bytes a file name may have.
  static std::string temporaryNameFor(const std::string& name, const char* letters);

 private:
  enum class Reach : unsigned char { Refused, Stream, File };

  // The platform halves. Opens `path` as the system resolves it: a Stream is then open in file_;
  // a File to replace has set folder_ (or folderPath_), name_ and the earlier file's facts.
  // Refused sets error_.
  Reach reach(const std::string& path);
#ifndef _WIN32
  // Opens the folder of `path` into folder_, and sets name_, when the name there is the file
  // `reached` itself, not a link to it.
  bool placeAt(const std::string& path, const struct stat& reached);
#endif
  // A temporary file's name for this page, of letters drawn afresh.
  std::string freshTemporaryName() const;
  // Creates temporary_ in the folder, exclusively, into file_; false when the name is taken
  // (error_ is EEXIST) or the folder refuses.
  bool createTemporary();
  // Gives the temporary file the earlier file's mode and owner, where there was one.
  void adoptEarlierFacts();
  bool syncData();
  bool renameOver();
  void removeTemporary();
  void closeFolder();
  // The temporary file is no longer ours: removed, unless it `renamed` into the file's place.
  void dropTemporary(bool renamed);

  FileHandle file_;
  std::intptr_t folder_ = -1;  // POSIX: the page's folder, open; unused on Windows
  std::string folderPath_;     // Windows: the page's folder, as a path ending in a separator
  std::string name_;           // the page's file name in its folder
  std::string temporary_;      // the temporary file's name; empty when written as a stream
  bool haveEarlier_ = false;   // an earlier page is being replaced
  std::uint32_t earlierMode_ = 0;
  std::uint32_t earlierOwner_ = 0;
  std::uint32_t earlierGroup_ = 0;
  bool open_ = false;
  bool sync_ = false;
  int error_ = 0;
};

}  // namespace quorvel
