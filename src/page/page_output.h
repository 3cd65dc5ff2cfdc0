// Where the page's bytes go: a file or a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

class PageOutput {
 public:
  virtual ~PageOutput() = default;
  // Writes all of `size` bytes; false when they could not all be written.
  virtual bool write(const char* data, std::size_t size) = 0;
  // Waits `ms` milliseconds before an animation's next frame in the terminal; false where the
  // run is to stop. An output that is no terminal does not wait.
  virtual bool pause(std::uint32_t /*ms*/) { return true; }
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

}  // namespace quorvel
