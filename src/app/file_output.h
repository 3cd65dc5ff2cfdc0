// The page's file as the page writer's output.
#pragma once

#include <string>

#include "page/page_output.h"
#include "platform/console.h"
#include "platform/replacing_file.h"

namespace quorvel {

// The page's file, replaced whole or not at all. It is written as bytes: the page's CR LF line
// ends are its own, so every platform writes the same file.
class FileOutput final : public PageOutput {
 public:
  // `sync`: the page is made safe on the disk before it takes the earlier one's place.
  bool create(const std::string& path, bool sync = false) {
    file_.setSync(sync);
    return file_.open(path);
  }
  bool openStandardOutput() { return file_.openStandardOutput(); }
  bool write(const char* data, std::size_t size) override { return file_.write(data, size); }
  bool pause(std::uint32_t ms) override { return console::pauseFor(ms); }
  // Puts the page in place; false when it could not be written out in full.
  bool finish() { return file_.commit(); }
  // Leaves an earlier page as it was.
  void abandon() { file_.abandon(); }
  // The system's reason for the last failure, an errno value (0 when it gave none).
  int error() const { return file_.error(); }

 private:
  ReplacingFile file_;
};

}  // namespace quorvel
