// The page's way out: a fixed buffer of our own in front of a file or a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

class PageOutput {
 public:
  virtual ~PageOutput() = default;
  // Writes all of `size` bytes; false when they could not all be written.
  virtual bool write(const char* data, std::size_t size) = 0;
};

class StringOutput final : public PageOutput {
 public:
  explicit StringOutput(std::string& into) : into_(into) {}
  bool write(const char* data, std::size_t size) override {
    into_.append(data, size);
    return true;
  }

 private:
  std::string& into_;
};

// The page's file (file_output.cpp, with a POSIX and a Windows half). It is written as bytes: the
// page's CR LF line ends are its own, so every platform writes the same file.
class FileOutput final : public PageOutput {
 public:
  FileOutput() = default;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  ~FileOutput() override { close(); }

  // Creates the file, or empties it when it exists.
  bool create(const std::string& path);
  // False when the file could not be written out in full.
  bool close();
  bool write(const char* data, std::size_t size) override;

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
};

class PageWriter {
 public:
  // Large writes make the file system's work per byte smaller; a page kept in memory has no
  // such cost, and a smaller buffer there is cheaper to set up.
  static constexpr std::size_t kFileBufferSize = 1024 * 1024;

  PageWriter(PageOutput& output, std::size_t bufferSize)
      : output_(output), size_(bufferSize), buffer_(std::make_unique<char[]>(bufferSize)) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void put(std::string_view text) {
    if (text.size() <= size_ - used_) {
      std::memcpy(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      putSlow(text);
    }
  }
  void put(char c) {
    if (used_ == size_) flush();
    buffer_[used_++] = c;
  }
  // At least `count` bytes (at most the buffer's size) to write into directly; hand the end of
  // what was written back with commit().
  char* room(std::size_t count) {
    if (count > size_ - used_) flush();
    return buffer_.get() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

  void putDecimal(std::int64_t value);
  // Lower-case hexadecimal, zero-filled to at least `minDigits` digits.
  void putHex(std::uint32_t value, int minDigits);

  // Hands the buffered text to the output; false once any write has failed.
  bool flush();

 private:
  void putSlow(std::string_view text);

  PageOutput& output_;
  std::size_t size_;
  // One block for the whole run, off the stack (it is larger than some platforms' stacks), and
  // cleared at once so that a small picture's run holds as much memory as a large one's.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace quorvel
