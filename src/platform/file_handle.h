// One open file, read at absolute offsets or written in order (file_handle_posix.cpp and
// file_handle_windows.cpp). The handle is kept as an integer so that this header needs no
// <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

// What names a regular file whatever path reaches it: device and inode, or volume and file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  // An existing regular file, for reading. Folders, devices and pipes are refused: they have no
  // size to check a picture against, and a pipe or a terminal could block the run for ever.
  bool openForReading(const std::string& path);
  // Standard input as a file to read at offsets, from where its position is: a regular file is
  // read as it is; anything else (a pipe, a terminal) is copied to an unnamed temporary file as
  // far as the reads need it, so that nothing of it is held in memory, and never past the end
  // that endsAt() gives, nor before that past its first kStreamHeaderBytes. False when it cannot
  // be read, or the temporary file cannot be made (storeFailed()).
  bool openStandardInput();
  // How much of a stream is read before the picture's header says where its bytes end: far more
  // than any header and colour table take, so that what is no picture is refused at once.
  static constexpr std::uint64_t kStreamHeaderBytes = std::uint64_t{64} * 1024;
  // True when the file holds at least `end` bytes; a stream is copied on as far as that takes.
  bool holds(std::uint64_t end) {
    if (spooling_) spoolTo(end);
    return end <= size_;
  }
  // The picture's bytes end at `end`: a stream is read no further.
  void endsAt(std::uint64_t end) { limit_ = end; }
  // True when a stream could not be copied to its temporary file; error() says why.
  bool storeFailed() const { return storeFailed_; }
  // Standard output, written as a stream; closing this handle leaves it open.
  bool openStandardOutput();
  // Takes over an open descriptor (Windows: a HANDLE) to write to; closing this handle closes it.
  void adopt(std::intptr_t handle);
  std::intptr_t native() const { return handle_; }
  // False when the system could not finish what was written.
  bool close();

  // The size at the time of opening for reading; for a stream, as much as has been copied.
  std::uint64_t size() const { return size_; }
  // Copies up to `count` bytes from `offset` on; how many were copied (0 at or past the end), or
  // -1 on a read error.
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count);
  // Writes all of `size` bytes; false when they could not all be written.
  bool write(const char* data, std::size_t size);
  // True when `path` names this very file, through any link or spelling of it.
  bool isSameFileAs(const std::string& path) const;
  // The system's reason (see lastSystemError) for the last open, read, write or close that
  // failed; 0 for a refusal the system gave no reason for (a picture's name that is a FIFO).
  int error() const { return error_; }

 private:
  // Copies standard input on until the copy holds `end` bytes, the stream ends or the picture's
  // end is reached (file_handle.cpp, for both platforms).
  void spoolTo(std::uint64_t end);
  // The platform halves: up to `count` bytes of standard input, 0 at its end (a pipe's writer
  // gone), or -1 on failure; and `count` bytes written to the copy at its `offset`, its end.
  static std::int64_t readStandardInput(char* into, std::size_t count);
  bool writeCopy(std::uint64_t offset, const char* data, std::size_t count);

  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
  std::uint64_t base_ = 0;     // the offset in the file that reads count from
  std::uint64_t size_ = 0;
  FileIdentity identity_;
  int error_ = 0;
  bool spooling_ = false;  // standard input is being copied, as far as limit_
  std::uint64_t limit_ = 0;
  bool streamFailed_ = false;  // reading or copying the stream failed: every read fails now
  bool storeFailed_ = false;   // copying it did
};

// The identity of the regular file that `path` reaches now, through any links; nothing when it
// reaches none.
std::optional<FileIdentity> regularFileIdentity(const std::string& path);

// The name `path` reaches, spelled one way for every spelling of it: its folder's absolute path
// with links followed, then its file name (on Windows, without case, as its names have none).
// A folder that cannot be reached leaves `path` as it is.
std::string sameNameOf(const std::string& path);

// The reason the last failed system call gave, as an errno value (on Windows the nearest one to
// its error code), so that both builds give the same words for it.
int lastSystemError();
// The system's words for such a value ("Permission denied").
std::string systemReason(int error);

}  // namespace quorvel
