#include "gif/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

// giflib calls this for all its input. A count below the one asked for makes it report a failed
// read, which libraryError() then interprets.
int readFromSource(GifFileType* gif, GifByteType* into, int length) {
  auto* cursor = static_cast<SourceCursor*>(gif->UserData);
  return static_cast<int>(cursor->read(into, static_cast<std::size_t>(std::max(length, 0))));
}

// Where line i of an interlaced frame of `height` lines goes: every 8th line from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::uint32_t interlacedLine(std::uint32_t i, std::uint32_t height) {
  constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
  constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    // The division rounds up, and the test keeps the unsigned subtraction from wrapping in short
    // frames. With height 10 the passes hold 2, 1, 2 and 5 lines, so i = 4 skips three lines and
    // lands second in the third pass: 2 + 1 * 4 = 6.
    const std::uint32_t lines =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < lines) return kStart[pass] + i * kStep[pass];
    i -= lines;
  }
  // Reached when i is not below height, since the four passes together hold exactly height lines.
  return height;
}

}  // namespace

GifReader::GifReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Gif, source, mostPixels), background_(background) {}

GifReader::~GifReader() {
  // Null when readHeader() was not called or the open failed.
  if (gif_ != nullptr) {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
}

Failure GifReader::libraryError(int code) const {
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
  // damaged() says first when the read itself failed, or stopped where a reader stops.
  if (code == D_GIF_ERR_READ_FAILED) return damaged("the file ends before the picture does");
  const char* words = GifErrorString(code);
  return damaged(words != nullptr ? words : "error " + std::to_string(code));
}

Failure GifReader::readHeader() {
  int error = 0;
  // The extensions before the first frame are passed over as they come.
  cursor_.stopAfter(kMostPassedOver);
  gif_ = DGifOpen(&cursor_, readFromSource, &error);
  if (gif_ == nullptr) return libraryError(error);
  // A GIF's frames are known only as they come.
  mayAnimate_ = true;
  width_ = static_cast<std::uint32_t>(std::max(gif_->SWidth, 0));
  height_ = static_cast<std::uint32_t>(std::max(gif_->SHeight, 0));
  backgroundIndex_ = static_cast<std::uint32_t>(std::max(gif_->SBackGroundColor, 0)) & 0xFF;
  bitsPerPixel_ = 8;

  bool found = false;
  if (Failure f = toNextFrame(found)) return f;
  if (!found) return damaged("the file holds no frame");
  // A canvas of no size is the frame's own.
  if (width_ == 0 || height_ == 0) {
    width_ = left_ + frameWidth_;
    height_ = top_ + frameHeight_;
  }
  coversCanvas_ = left_ == 0 && top_ == 0 && frameWidth_ >= width_ && frameHeight_ >= height_;
  // A frame is decoded a line of its own width at a time, the canvas's or not: one of billions
  // of pixels on a canvas of one would take seconds of a page of one number.
  if (frameWidth_ != 0 && frameHeight_ > mostPixels_ / frameWidth_) {
    return tooLargeFailure(
        format_, frameWidth_, frameHeight_,
        "its first frame has more than " + std::to_string(mostPixels_) + " pixels");
  }

  const GifImageDesc& frame = gif_->Image;
  const int transparent = transparent_;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif_->SColorMap;
  for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    image_.palette[static_cast<std::size_t>(i)] =
        composite(rgb(c.Red, c.Green, c.Blue), i == transparent ? 0 : 255, background_);
  }
  if (transparent >= 0 && transparent < 256 && (map == nullptr || transparent >= map->ColorCount)) {
    image_.palette[static_cast<std::size_t>(transparent)] = background_;
  }
  // The canvas outside the frame shows the page, and keeps the background index's number.
  const RowForm form = coversCanvas_ ? RowForm::Index8 : RowForm::Shown;
  if (Failure f = describe(width_, height_, form, Orientation::Upright)) return f;
  frame_ = placed_;

  line_.resize(frameWidth_);
  converted_.resize(rowBytes(form, width_));
  return readInterlaced();
}

Failure GifReader::readAgain() {
  if (gif_ != nullptr) {
    int error = 0;
    DGifCloseFile(gif_, &error);
    gif_ = nullptr;
  }
  readFromTheStart();
  linesRead_ = 0;
  heldLines_ = 0;
  nextRow_ = 0;
  frameNumber_ = 1;
  return readHeader();
}

Failure GifReader::toNextFrame(bool& found) {
  // The graphic control block before a frame gives its transparent colour, delay and disposal.
  transparent_ = NO_TRANSPARENT_COLOR;
  placed_ = {};
  found = false;
  for (;;) {
    // A file that ends between two records has no more frames, trailer or not, as browsers take
    // it.
    if (!cursor_.source().holds(cursor_.offset() + 1)) return {};
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &record) == GIF_ERROR) return libraryError(gif_->Error);
    if (record == TERMINATE_RECORD_TYPE) return {};
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return libraryError(gif_->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparent_ = control.TransparentColor;
        placed_.delayMs = static_cast<std::uint32_t>(std::max(control.DelayTime, 0)) * 10;
        placed_.disposal = control.DisposalMode == DISPOSE_BACKGROUND ? Disposal::Background
                           : control.DisposalMode == DISPOSE_PREVIOUS ? Disposal::Previous
                                                                      : Disposal::Keep;
      }
    }
    // NETSCAPE2.0's loop count: the plays after the first (browsers play it that many times
    // more), 0 for ever.
    const bool netscape = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11 &&
                          std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return libraryError(gif_->Error);
      if (netscape && block != nullptr && block[0] >= 3 && block[1] == 1) {
        const std::uint32_t loops = std::uint32_t{block[2]} | std::uint32_t{block[3]} << 8;
        plays_ = loops == 0 ? 0 : loops + 1;
      }
    }
  }
  if (DGifGetImageDesc(gif_) == GIF_ERROR) return libraryError(gif_->Error);
  cursor_.goOn();
  found = true;
  const GifImageDesc& frame = gif_->Image;
  left_ = static_cast<std::uint32_t>(std::max(frame.Left, 0));
  top_ = static_cast<std::uint32_t>(std::max(frame.Top, 0));
  frameWidth_ = static_cast<std::uint32_t>(std::max(frame.Width, 0));
  frameHeight_ = static_cast<std::uint32_t>(std::max(frame.Height, 0));
  interlaced_ = frame.Interlace;
  linesRead_ = 0;
  placed_.left = left_;
  placed_.top = top_;
  placed_.width = frameWidth_;
  placed_.height = frameHeight_;
  return {};
}

Failure GifReader::readInterlaced() {
  if (!interlaced_) return {};
  release(heldLines_);
  heldLines_ = std::uint64_t{frameWidth_} * frameHeight_;
  if (Failure f = hold(width_, height_, heldLines_)) return f;
  interlacedFrame_.resize(heldLines_);
  for (std::uint32_t i = 0; i < frameHeight_; ++i) {
    const std::uint32_t y = interlacedLine(i, frameHeight_);
    if (Failure f = readLine(interlacedFrame_.bytes() + std::uint64_t{y} * frameWidth_)) return f;
  }
  return {};
}

Failure GifReader::readLine(std::uint8_t* into) {
  if (frameWidth_ == 0) return {};
  if (DGifGetLine(gif_, into, static_cast<int>(frameWidth_)) == GIF_ERROR) {
    return libraryError(gif_->Error);
  }
  ++linesRead_;
  return {};
}

Failure GifReader::decodeRow(const std::uint8_t*& row) {
  const std::uint64_t y = nextRow_++;
  const bool inFrame = y >= top_ && y - top_ < frameHeight_;
  const std::uint8_t* line = nullptr;
  if (inFrame) {
    if (interlaced_) {
      line = interlacedFrame_.bytes() + (y - top_) * frameWidth_;
    } else {
      if (Failure f = readLine(line_.bytes())) return f;
      line = line_.bytes();
    }
  }
  if (coversCanvas_) {
    row = line;
    return {};
  }
  std::uint32_t* pairs = converted_.words();
  for (std::uint64_t x = 0; x < width_; ++x) {
    const bool inside = inFrame && x >= left_ && x - left_ < frameWidth_;
    const std::uint32_t index = inside ? line[x - left_] : backgroundIndex_;
    pairs[2 * x] = index;
    pairs[2 * x + 1] = inside ? image_.palette[index] : background_;
  }
  row = converted_.bytes();
  return {};
}

void GifReader::passOverOtherFrames() {
  // The count is a note's; it stops when it has passed over what a page may, as an endless
  // stream would have it go on for ever.
  cursor_.stopAfter(kMostPassedOver);
  passOverTheRest();
  framesNotDrawn_.countStopped = cursor_.stopped();
}

bool GifReader::passOverFrameLines() {
  // Lines of the frame not read (the first frame's below the canvas) are still in the file
  // before the rest: their data is passed over a block at a time, not decoded. (A frame of no
  // lines below the canvas is passed over too, as it always was.)
  const bool linesLeft =
      linesRead_ < frameHeight_ || (frameHeight_ == 0 && std::uint64_t{top_} > height_);
  if (interlaced_ || frameWidth_ == 0 || !linesLeft) return true;
  for (GifByteType* block = nullptr;;) {
    if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
    if (block == nullptr) break;
  }
  linesRead_ = frameHeight_;
  return true;
}

void GifReader::passOverTheRest() {
  if (!passOverFrameLines()) return;
  // A damaged record after the first frame ends the count; the frame itself was whole.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) return;
    GifByteType* block = nullptr;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      int codeSize = 0;
      if (DGifGetImageDesc(gif_) == GIF_ERROR ||
          DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) {
        return;
      }
      ++framesNotDrawn_.count;
      while (block != nullptr) {
        if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return;
      }
    } else if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return;
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return;
      }
    }
  }
}

Failure GifReader::nextFrame(bool& more) {
  more = false;
  if (!passOverFrameLines()) return libraryError(gif_->Error);
  // What lies between two frames is passed over as what lies before the first is.
  cursor_.stopAfter(kMostPassedOver);
  if (Failure f = toNextFrame(more)) return f;
  cursor_.goOn();
  if (!more) return {};
  ++frameNumber_;
  if (frameWidth_ != 0 && frameHeight_ > mostPixels_ / frameWidth_) {
    return tooLargeFailure(format_, frameWidth_, frameHeight_,
                           "its frame " + std::to_string(frameNumber_) + " has more than " +
                               std::to_string(mostPixels_) + " pixels");
  }
  frame_ = placed_;
  // The frame's own colour table, or the file's; a colour the file lacks is black.
  const ColorMapObject* map =
      gif_->Image.ColorMap != nullptr ? gif_->Image.ColorMap : gif_->SColorMap;
  frameColours_.fill(0xFF000000);
  for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
    const GifColorType& c = map->Colors[i];
    frameColours_[static_cast<std::size_t>(i)] = 0xFF000000 | rgb(c.Red, c.Green, c.Blue);
  }
  if (transparent_ >= 0 && transparent_ < 256) {
    frameColours_[static_cast<std::size_t>(transparent_)] &= 0xFFFFFF;
  }
  line_.resize(frameWidth_);
  pairs_.resize(std::uint64_t{frameWidth_} * 8);
  frameRow_ = 0;
  return readInterlaced();
}

Failure GifReader::nextFrameRow(const std::uint32_t*& pairs) {
  if (frameRow_ >= frameHeight_) return damaged("a frame has no more rows");
  const std::uint64_t y = frameRow_++;
  const std::uint8_t* line = line_.bytes();
  if (interlaced_) {
    line = interlacedFrame_.bytes() + y * frameWidth_;
  } else if (Failure f = readLine(line_.bytes())) {
    return f;
  }
  std::uint32_t* out = pairs_.words();
  for (std::uint64_t x = 0; x < frameWidth_; ++x) {
    out[2 * x] = line[x];
    out[2 * x + 1] = frameColours_[line[x]];
  }
  pairs = out;
  return {};
}

}  // namespace quorvel
