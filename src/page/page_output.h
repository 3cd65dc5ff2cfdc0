// Where the page's bytes go: a file or a string.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_handle.h"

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

// The page's file. It is written as bytes: the page's CR LF line ends are its own, so every
// platform writes the same file.
class FileOutput final : public PageOutput {
 public:
  // Creates the file, or empties it when it exists.
  bool create(const std::string& path) { return file_.createForWriting(path); }
  // False when the file could not be written out in full.
  bool close() { return file_.close(); }
  bool write(const char* data, std::size_t size) override { return file_.write(data, size); }

 private:
  FileHandle file_;
};

}  // namespace quorvel
