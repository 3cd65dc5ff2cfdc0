/*
 * Serves small reads in order from larger positioned ones. A cursor copies bytes out of its
 * read-ahead up to a stop, while the reader keeps a window of the file that a seek moves within or
 * replaces. The reader gets its bytes through one filling step, which also places the window in
 * the buffer. Its first failure sticks and leaves the window empty, so every later read comes back
 * to that step and is refused there.
 */
#include "core/byte_reader.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

// A read across the end is cut short: of 10 bytes, 5 asked for at offset 8 give 2. The test comes
// first because the subtraction would wrap for an offset past the end.
std::int64_t MemorySource::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
  std::memcpy(into, bytes_.data() + offset, n);
  return static_cast<std::int64_t>(n);
}

std::size_t SourceCursor::read(std::uint8_t* into, std::size_t count) {
  if (failed_) return 0;
  // The read-ahead may hold bytes beyond the stop; cutting the count here keeps them from being
  // handed on.
  if (count > stop_ - offset_) {
    count = static_cast<std::size_t>(stop_ - offset_);
    stopped_ = true;
  }
  std::size_t done = std::min(count, aheadEnd_ - aheadAt_);
  if (done > 0) std::memcpy(into, ahead_.data() + aheadAt_, done);
  aheadAt_ += done;
  offset_ += done;
  if (done == count) return done;
  const std::size_t rest = count - done;
  const std::uint64_t held = source_.size();
  const std::uint64_t ahead =
      std::min<std::uint64_t>(kReadAhead, held > offset_ ? held - offset_ : 0);
  // The read-ahead is used up by now. A request no smaller than the next one would be goes
  // straight into the caller's buffer, as it does when the source's size gives nothing to read
  // ahead.
  if (rest >= ahead) {
    const std::int64_t n = source_.readAt(offset_, into + done, rest);
    if (n < 0) {
      // Bytes already copied still count; the calls after this one return 0.
      failed_ = true;
      return done;
    }
    offset_ += static_cast<std::uint64_t>(n);
    return done + static_cast<std::size_t>(n);
  }
  ahead_.resize(kReadAhead);
  const std::int64_t n = source_.readAt(offset_, ahead_.data(), static_cast<std::size_t>(ahead));
  if (n < 0) {
    failed_ = true;
    return done;
  }
  aheadAt_ = 0;
  aheadEnd_ = static_cast<std::size_t>(n);
  const std::size_t more = std::min(rest, aheadEnd_);
  std::memcpy(into + done, ahead_.data(), more);
  aheadAt_ = more;
  offset_ += more;
  return done + more;
}

Failure ByteReader::failure() const {
  switch (status_) {
    case ReadStatus::Ok:
      return {};
    case ReadStatus::ShortRead:
      return fail(FailureKind::Truncated);
    case ReadStatus::ReadError:
      return fail(FailureKind::CannotOpen);
  }
  return {};
}

void ByteReader::failWith(ReadStatus status) {
  if (status_ == ReadStatus::Ok) status_ = status;
  // Taken before cur_ moves, so that offset() still names where the read failed.
  windowStart_ = offset();
  cur_ = end_ = base_;
}

void ByteReader::seek(std::uint64_t offset, std::uint64_t ahead, std::uint64_t step) {
  const std::uint64_t windowEnd = windowStart_ + static_cast<std::uint64_t>(end_ - base_);
  if (offset >= windowStart_ && offset <= windowEnd) {
    cur_ = base_ + (offset - windowStart_);
    return;
  }
  std::uint64_t start = offset;
  std::size_t count = kBufferSize;
  if (offset < windowStart_ && ahead < kBufferSize) {
    // Whole steps before the offset, when the caller's reads come in steps: nothing of the
    // buffer is read for a part of a step that would have to be read again. Nor is anything
    // after offset + ahead: the caller has been there already.
    const std::uint64_t back = step > 0 ? (kBufferSize - ahead) / step * step : kBufferSize - ahead;
    // With ahead and step both 3000, back is 42 steps, 126000 bytes, and count 129000: 43 rows
    // from one read.
    start = offset > back ? offset - back : 0;
    count = static_cast<std::size_t>(offset + ahead - start);
  }
  if (fill(start, 0, count) && offset - start <= static_cast<std::uint64_t>(end_ - base_)) {
    cur_ = base_ + (offset - start);
    return;
  }
  // Nothing usable there: leave an empty window at the offset, so that the next take reports.
  windowStart_ = offset;
  cur_ = end_ = base_;
}

void ByteReader::drop(std::uint64_t count) {
  if (count <= static_cast<std::uint64_t>(end_ - cur_)) {
    cur_ += count;
    return;
  }
  if (count <= kLargestTake) {
    take(static_cast<std::size_t>(count));
    return;
  }
  const std::uint64_t to = offset() + count;
  // A seek past the end sets no failure by itself, so the length is checked first.
  if (!ok() || !holds(to)) {
    failWith(ReadStatus::ShortRead);
    return;
  }
  seek(to);
}

bool ByteReader::fill(std::uint64_t start, std::size_t keep, std::size_t count) {
  if (!ok()) return false;
  // At most 63 bytes in: 63 + 131072 + 8 stays within the array's 131144.
  std::uint8_t* const base = buffer_->bytes.data() + start % kLine;
  // The few kept bytes may overlap their new place.
  std::memmove(base, cur_, keep);
  base_ = base;
  windowStart_ = start;
  const std::int64_t got = source_.readAt(start + keep, base + keep, count - keep);
  cur_ = base;
  std::uint8_t* const end = base + keep + (got > 0 ? static_cast<std::size_t>(got) : 0);
  // Loads past the last byte then see zeros, not an earlier window's bytes.
  std::memset(end, 0, kSlack);
  end_ = end;
  if (got < 0) {
    failWith(ReadStatus::ReadError);
    return false;
  }
  return true;
}

bool ByteReader::refill(std::size_t count) {
  const std::size_t keep = static_cast<std::size_t>(end_ - cur_);
  if (!fill(offset(), keep, kBufferSize)) return false;
  // A tail shorter than `count` is given up whole: the window is emptied, and peek() returns 0.
  if (static_cast<std::size_t>(end_ - cur_) < count) {
    failWith(ReadStatus::ShortRead);
    return false;
  }
  return true;
}

const std::uint8_t* ByteReader::takeSlow(std::size_t count) {
  if (!refill(count)) return nullptr;
  const std::uint8_t* bytes = cur_;
  cur_ += count;
  return bytes;
}

}  // namespace quorvel
