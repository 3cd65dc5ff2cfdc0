/*
 * Grows the copy of standard input by at most 64 KiB a turn, with size_ as both its length and the
 * next write's offset.
 */
#include "platform/file_handle.h"

#include <algorithm>
#include <array>

namespace quorvel {

void FileHandle::spoolTo(std::uint64_t end) {
  std::array<char, std::size_t{64} * 1024> chunk;
  end = std::min(end, limit_);
  while (spooling_ && size_ < end) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - size_));
    const std::int64_t n = readStandardInput(chunk.data(), want);
    if (n == 0) {
      spooling_ = false;
      break;
    }
    if (n < 0 || !writeCopy(size_, chunk.data(), static_cast<std::size_t>(n))) {
      // Every read from here on fails, with this reason.
      error_ = lastSystemError();
      streamFailed_ = true;
      // A positive n means the read succeeded and the write failed.
      storeFailed_ = n > 0;
      spooling_ = false;
      break;
    }
    // Counted only once written, so size_ never covers missing bytes.
    size_ += static_cast<std::uint64_t>(n);
  }
}

}  // namespace quorvel
