// The page's file as the page writer's output.
#pragma once

#include <string>

#include "page/page_output.h"
#include "platform/file_handle.h"

namespace quorvel {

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
