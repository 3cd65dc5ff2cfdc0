// Where the picture's bytes come from, and the one reader that owns byte order and bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to `count` bytes starting at `offset`; returns how many were copied (0 at or past
  // the end), or -1 on a read error.
  virtual std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A regular file opened for reading (file_source.cpp, with a POSIX and a Windows half). Folders,
// devices and pipes are refused at open: they have no size to check the picture against, and a
// pipe or a terminal could block the run for ever.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { close(); }

  bool open(const std::string& path);
  void close();
  // True when `path` names this very file (the same file through any link or spelling).
  bool isSameFileAs(const std::string& path) const;

  std::uint64_t size() const override { return size_; }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override;

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
  std::uint64_t size_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

enum class ReadStatus : std::uint8_t { Ok, ShortRead, ReadError };

// Buffered little-endian reads at absolute offsets. A read that the file cannot satisfy returns
// false or nullptr and leaves the reason in status(); it never yields made-up bytes.
class ByteReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kSlack = 8;

  explicit ByteReader(ByteSource& source) : source_(source) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  std::uint64_t fileSize() const { return source_.size(); }
  ReadStatus status() const { return status_; }

  // Moves to an absolute offset. `ahead` is how many bytes the caller means to read from there:
  // when the move goes backwards, the buffer is filled so that it ends at offset + ahead, since a
  // bottom-up picture is walked from the end of the file towards its start.
  void seek(std::uint64_t offset, std::uint64_t ahead = 0);

  // `count` (at most 8) contiguous bytes at the current offset, or nullptr when the file ends or
  // fails before all of them.
  const std::uint8_t* take(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cur_) >= count) {
      const std::uint8_t* bytes = cur_;
      cur_ += count;
      return bytes;
    }
    return takeSlow(count);
  }

  // The bytes buffered from the current offset on, at least `count` of them (at most 8) unless
  // the file ends or fails first: then fewer, and status() says why. skip() consumes them.
  std::size_t peek(const std::uint8_t*& bytes, std::size_t count) {
    if (static_cast<std::size_t>(end_ - cur_) < count) refill(count);
    bytes = cur_;
    return static_cast<std::size_t>(end_ - cur_);
  }
  void skip(std::size_t count) { cur_ += count; }

  bool readU8(std::uint8_t& value);
  bool readU16(std::uint16_t& value);
  bool readU32(std::uint32_t& value);

 private:
  const std::uint8_t* takeSlow(std::size_t count);
  // Keeps the unread bytes and reads on after them; true when `count` bytes are then buffered.
  bool refill(std::size_t count);
  std::uint64_t position() const {
    return windowStart_ + static_cast<std::uint64_t>(cur_ - buffer_.data());
  }
  // Fills the buffer with the bytes from `start` on; returns false on a read error.
  bool fill(std::uint64_t start, std::size_t keep);

  ByteSource& source_;
  // kSlack bytes past the window are never filled but may be loaded: a 24-bit pixel is read as a
  // 4-byte word whose top byte is dropped.
  std::array<std::uint8_t, kBufferSize + kSlack> buffer_{};
  std::uint64_t windowStart_ = 0;  // file offset of buffer_[0]
  const std::uint8_t* cur_ = buffer_.data();
  const std::uint8_t* end_ = buffer_.data();
  ReadStatus status_ = ReadStatus::Ok;
};

inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace quorvel
