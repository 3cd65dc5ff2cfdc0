/*
 * Carries a picture from its header to upright rows. describe() fixes the output form and size and
 * checks the limits; nextRow() then passes decodeRow() straight through for an upright picture, or
 * has holdWhole() decode everything at the first row and picks each pixel out of that copy. What
 * is held for turning, or by readWhole(), is counted by hold() before it is allocated.
 */
#include "pixels/picture_reader.h"

#include <cstring>
#include <string>
#include <utility>

#include "pixels/fit_kernels.h"

namespace quorvel {

namespace {

// The bytes of one pixel of a held picture, whose indices are one to a byte.
std::uint64_t elementBytes(RowForm form) {
  switch (form) {
    case RowForm::Bgr24:
      return 3;
    case RowForm::Shown:
      return 8;
    default:
      return 1;
  }
}

bool packed(RowForm form) {
  return form == RowForm::Index1 || form == RowForm::Index2 || form == RowForm::Index4;
}

// The bits of an index of a colour-table form.
unsigned indexBits(RowForm form) {
  return form == RowForm::Index1   ? 1
         : form == RowForm::Index2 ? 2
         : form == RowForm::Index4 ? 4
                                   : 8;
}

}  // namespace

// Packed rows round up to whole bytes: 10 pixels take 2 bytes in Index1, 3 in Index2 and 5 in
// Index4.
std::uint64_t rowBytes(RowForm form, std::uint64_t width) {
  switch (form) {
    case RowForm::Index1:
      return (width + 7) / 8;
    case RowForm::Index2:
      return (width + 3) / 4;
    case RowForm::Index4:
      return (width + 1) / 2;
    default:
      return width * elementBytes(form);
  }
}

Failure tooLargeFailure(SignatureKind format, std::uint64_t width, std::uint64_t height,
                        std::string reason) {
  Failure failure =
      libraryFailure(FailureKind::TooLarge, static_cast<std::int64_t>(format), std::move(reason));
  failure.width = static_cast<std::int64_t>(width);
  failure.height = static_cast<std::int64_t>(height);
  return failure;
}

Failure tooLargeToHold(SignatureKind format, std::uint64_t width, std::uint64_t height,
                       std::uint64_t bytes) {
  // Rounded up, so a need one byte over the 512 MiB budget reads as 513 MiB rather than as 512
  // above 512.
  return tooLargeFailure(format, width, height,
                         "it needs " + std::to_string((bytes + (1u << 20) - 1) >> 20) +
                             " MiB held at once, above " +
                             std::to_string(kHeldPictureBudget >> 20) + " MiB");
}

Failure PictureReader::passedOverTooMuch() const {
  return tooLargeFailure(format_, image_.width, image_.rows,
                         "it has more than " + std::to_string(kMostPassedOver >> 20) +
                             " MiB of data the page does not use before or after its picture");
}

Failure PictureReader::readWhole(std::vector<std::uint8_t>& bytes) {
  ByteSource& source = cursor_.source();
  source.holds(UINT64_MAX);
  const std::uint64_t size = source.size();
  // Counted before the resize, so a file over the budget is refused without its memory being
  // allocated.
  if (Failure f = hold(0, 0, size)) return f;
  bytes.resize(size);
  const std::int64_t got = source.readAt(0, bytes.data(), bytes.size());
  // A negative result is a failed read; a short count is damage, unless damaged() finds that the
  // cursor itself failed or stopped.
  if (got < 0) return fail(FailureKind::CannotOpen);
  if (static_cast<std::uint64_t>(got) != size) return damaged("the file ends before it is read");
  return {};
}

Failure PictureReader::describe(std::uint64_t width, std::uint64_t rows, RowForm form,
                                Orientation orientation) {
  storedWidth_ = width;
  storedRows_ = rows;
  storedForm_ = form;
  orientation_ = orientation;
  // Turning moves pixels one by one, so each needs whole bytes of its own: packed indices widen to
  // Index8 when turned and stay packed when upright.
  form_ = orientation == Orientation::Upright ? form : packed(form) ? RowForm::Index8 : form;
  const bool sideways = turnsSideways(orientation);
  image_.width = sideways ? rows : width;
  image_.rows = sideways ? width : rows;
  // One frame, the whole canvas, unless the reader says otherwise.
  const auto side = [](std::uint64_t n) {
    // Clamped because FrameInfo keeps its sizes in 32 bits.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
  };
  frame_ = {0, 0, side(image_.width), side(image_.rows)};
  switch (form_) {
    case RowForm::Index1:
    case RowForm::Index2:
    case RowForm::Index4:
    case RowForm::Index8:
      image_.kind = PixelKind::Indexed;
      image_.bits = indexBits(form_);
      break;
    case RowForm::Bgr24:
      image_.kind = PixelKind::Direct;
      image_.bits = 24;
      break;
    case RowForm::Shown:
      image_.kind = PixelKind::Shown;
      image_.bits = 64;
      break;
  }
  // Divided rather than multiplied, so that huge sizes cannot overflow: with a limit of 100 pixels
  // and a width of 30, 3 rows pass and 4 fail.
  if (width != 0 && rows > mostPixels_ / width) {
    return tooLargeFailure(format_, width, rows,
                           "it has more than " + std::to_string(mostPixels_) + " pixels");
  }
  if (orientation == Orientation::Upright) return {};
  const std::uint64_t bytes = width * rows * elementBytes(form_);
  // Dividing back reveals a product that wrapped past 64 bits, which would otherwise be counted as
  // a small picture.
  if (width != 0 && bytes / width / elementBytes(form_) != rows) {
    return tooLargeToHold(format_, width, rows, UINT64_MAX);
  }
  // Charged now, though holdWhole() allocates only at the first row, so that a refusal comes with
  // the header.
  return hold(width, rows, bytes);
}

// Fills held_ with the stored rows in order, unpadded, so that stored pixel (sx, sy) starts at
// byte (sy * storedWidth_ + sx) * element, which nextRow() relies on. Each row is copied before
// the next decodeRow() call, which may reuse its buffer.
Failure PictureReader::holdWhole() {
  const std::uint64_t element = elementBytes(form_);
  const std::uint64_t storedRowBytes = storedWidth_ * element;
  held_.resize(storedRowBytes * storedRows_);
  for (std::uint64_t y = 0; y < storedRows_; ++y) {
    const std::uint8_t* row = nullptr;
    if (Failure f = decodeRow(row)) return f;
    std::uint8_t* into = held_.bytes() + y * storedRowBytes;
    if (packed(storedForm_)) {
      unpackIndices(row, indexBits(storedForm_), static_cast<std::size_t>(storedWidth_), into);
    } else {
      // Only packed forms change when turned, so here the stored row already has the size and
      // layout held_ needs.
      std::memcpy(into, row, storedRowBytes);
    }
  }
  // Sized by the upright width, which is the stored height when the picture turns sideways.
  row_.resize(image_.width * element);
  return {};
}

Failure PictureReader::nextFrameRow(const std::uint32_t*& /*pairs*/) {
  return unsupported("it has no frame after its first");
}

Failure PictureReader::nextRow(const std::uint8_t*& row) {
  // Counted on both paths, as countFramesNotDrawn() compares it with the row total; a row that
  // then fails is counted too.
  ++rowsTaken_;
  if (orientation_ == Orientation::Upright) return decodeRow(row);
  // readFromTheStart() sets this back to 0, so a picture read again is also decoded into held_
  // again.
  if (nextUpright_ == 0) {
    if (Failure f = holdWhole()) return f;
  }
  // Upright pixel (x, y) is stored pixel (sx, sy); W and H are the stored size.
  const std::uint64_t y = nextUpright_++;
  const std::uint64_t element = elementBytes(form_);
  const std::uint64_t w = storedWidth_;
  const std::uint64_t h = storedRows_;
  for (std::uint64_t x = 0; x < image_.width; ++x) {
    std::uint64_t sx = x;
    std::uint64_t sy = y;
    switch (orientation_) {
      case Orientation::Upright:
        break;
      case Orientation::Mirrored:
        sx = w - 1 - x;
        break;
      case Orientation::Rotated180:
        sx = w - 1 - x;
        sy = h - 1 - y;
        break;
      case Orientation::Flipped:
        sy = h - 1 - y;
        break;
      case Orientation::Transposed:
        sx = y;
        sy = x;
        break;
      case Orientation::Rotated90:
        // For a stored picture 3 wide and 2 high, upright (0, 0) comes from stored (0, 1), the
        // bottom left, and upright (1, 0) from stored (0, 0).
        sx = y;
        sy = h - 1 - x;
        break;
      case Orientation::Transversed:
        sx = w - 1 - y;
        sy = h - 1 - x;
        break;
      case Orientation::Rotated270:
        // The opposite quarter turn: with the same 3 by 2 picture, upright (0, 0) comes from
        // stored (2, 0), the top right.
        sx = w - 1 - y;
        sy = x;
        break;
    }
    std::memcpy(row_.bytes() + x * element, held_.bytes() + (sy * w + sx) * element, element);
  }
  row = row_.bytes();
  return {};
}

}  // namespace quorvel
