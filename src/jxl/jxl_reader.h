// JPEG XL pictures, decoded whole by libjxl on its own threads: a still picture, or an
// animation's first frame with the others counted, turned as the file says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/byte_source.h"
#include "pixels/held_picture.h"
#include "pixels/picture_reader.h"

struct JxlDecoderStruct;

namespace quorvel {

class JxlReader final : public PictureReader {
 public:
  // `background` is the page's: alpha is composited over it.
  JxlReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);
  ~JxlReader() override;
  JxlReader(const JxlReader&) = delete;
  JxlReader& operator=(const JxlReader&) = delete;

  Failure readHeader() override;

  // The library's allocations, counted against the budget the reader holds, with the pictures'.
  void* allocateBlock(std::size_t bytes);
  void freeBlock(void* block);

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  void passOverOtherFrames() override;

  std::uint32_t background_;
  std::vector<std::uint8_t> file_;
  JxlDecoderStruct* decoder_ = nullptr;
  void* runner_ = nullptr;
  std::mutex allocations_;    // the library's threads allocate too
  bool outOfBudget_ = false;  // an allocation the budget refused
  bool animated_ = false;
  std::vector<std::uint8_t> pixels_;
  HeldSamples samples_;
  std::uint32_t width_ = 0;
  RowBuffer converted_;
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
