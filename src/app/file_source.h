// The picture's file as the reader's byte source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/byte_source.h"
#include "platform/file_handle.h"

namespace quorvel {

class FileSource final : public ByteSource {
 public:
  bool open(const std::string& path) { return file_.openForReading(path); }
  bool openStandardInput() {
    standardInput_ = true;
    return file_.openStandardInput();
  }
  // True when `path` names this very file (the same file through any link or spelling).
  bool isSameFileAs(const std::string& path) const { return file_.isSameFileAs(path); }
  // The system's reason for the last failure, an errno value (0 when it gave none).
  int error() const { return file_.error(); }

  // True when standard input could not be copied to its temporary file.
  bool storeFailed() const { return file_.storeFailed(); }

  // Standard input's size is its bytes up to the picture's end, whatever a library read ahead of
  // it and whatever follows.
  std::uint64_t size() const override {
    return standardInput_ ? std::min(file_.size(), end_) : file_.size();
  }
  bool holds(std::uint64_t end) override { return file_.holds(end); }
  void endsAt(std::uint64_t end) override {
    end_ = end;
    file_.endsAt(end);
  }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    return file_.readAt(offset, into, count);
  }

 private:
  FileHandle file_;
  bool standardInput_ = false;
  std::uint64_t end_ = UINT64_MAX;
};

}  // namespace quorvel
