// One open file, read at absolute offsets or written in order (file_handle_posix.cpp and
// file_handle_windows.cpp). The handle is kept as an integer so that this header needs no
// <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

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
  // read as it is, anything else (a pipe, a terminal) is first copied to an unnamed temporary
  // file, so that nothing of it is held in memory. False when it cannot be read.
  bool openStandardInput();
  // Standard output, written as a stream; closing this handle leaves it open.
  bool openStandardOutput();
  // A new file for writing, with the mode a new file gets (0666 less the umask); false when the
  // name exists already.
  bool createNew(const std::string& path);
  // An existing file that is written as a stream, from its start, without emptying it first
  // (a FIFO, a device).
  bool openForWriting(const std::string& path);
  // False when the system could not finish what was written.
  bool close();

  // The size at the time of opening for reading.
  std::uint64_t size() const { return size_; }
  // Copies up to `count` bytes from `offset` on; how many were copied (0 at or past the end), or
  // -1 on a read error.
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count);
  // Writes all of `size` bytes; false when they could not all be written.
  bool write(const char* data, std::size_t size);
  // True when `path` names this very file, through any link or spelling of it.
  bool isSameFileAs(const std::string& path) const;

 private:
#ifdef _WIN32
  bool openWithDisposition(const std::string& path, unsigned long disposition);
#endif

  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
  std::uint64_t base_ = 0;     // the offset in the file that reads count from
  std::uint64_t size_ = 0;
  // What names the file whatever path reached it: device and inode, or volume and file index.
  std::uint64_t volume_ = 0;
  std::uint64_t index_ = 0;
};

}  // namespace quorvel
