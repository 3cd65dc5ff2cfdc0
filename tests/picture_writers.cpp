/*
 * Encodes raw samples held in memory as PNG, JPEG, GIF, WebP, TIFF, HEIF, AVIF or JPEG XL, and
 * builds the ICC profiles and the Exif block that can be put into them. The writers share one
 * path: make the library's object, set the header and metadata, hand over the pixels, collect the
 * output as Bytes, then free the object. TIFF alone goes through a temporary file. The WebP
 * writers build on one another, down to one helper that adds a frame and one that assembles the
 * file. A single picture spec serves HEIF, AVIF and, wrapped, JPEG XL. The functions keep no state
 * between calls, but within each the order of the library calls matters.
 */
#include "picture_writers.h"

#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jxl/encode.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace quorvel::test {

// Sets the header and the optional chunks on the context first and encodes last, since libspng
// writes the stored chunks out as part of the encode. The samples are one number each, channels
// interleaved, rows from the top, and must number width * height * channels for the colour type.
Bytes makePng(const PngSpec& spec) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{spec.width,
                 spec.height,
                 static_cast<std::uint8_t>(spec.depth),
                 static_cast<std::uint8_t>(spec.colourType),
                 0,
                 0,
                 static_cast<std::uint8_t>(spec.interlaced ? 1 : 0)};
  spng_set_ihdr(ctx, &ihdr);
  if (!spec.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(spec.palette.size());
    // A palette entry is packed as 0xRRGGBB, so 0x102030 becomes red 0x10, green 0x20 and blue
    // 0x30. The fourth byte is not written to the PLTE chunk; palette transparency travels
    // separately in tRNS. The palette must hold at most 256 entries, the size of libspng's array.
    for (std::size_t i = 0; i < spec.palette.size(); ++i) {
      plte.entries[i] = {static_cast<std::uint8_t>(spec.palette[i] >> 16),
                         static_cast<std::uint8_t>(spec.palette[i] >> 8),
                         static_cast<std::uint8_t>(spec.palette[i]), 255};
    }
    spng_set_plte(ctx, &plte);
  }
  if (!spec.paletteAlpha.empty() || spec.transparentSample) {
    // One structure serves the three forms of tRNS, and the colour type decides which part libspng
    // writes: the grey value, the RGB triple or the palette alphas. The first transparent value is
    // therefore put in both gray and red. There must be no more alphas than palette entries;
    // entries past the last alpha count as opaque.
    spng_trns trns{};
    trns.gray = spec.transparent[0];
    trns.red = spec.transparent[0];
    trns.green = spec.transparent[1];
    trns.blue = spec.transparent[2];
    trns.n_type3_entries = static_cast<std::uint32_t>(spec.paletteAlpha.size());
    if (!spec.paletteAlpha.empty()) {
      std::memcpy(trns.type3_alpha, spec.paletteAlpha.data(), spec.paletteAlpha.size());
    }
    spng_set_trns(ctx, &trns);
  }
  if (!spec.profile.empty()) {
    spng_iccp iccp{};
    std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "test");
    iccp.profile_len = spec.profile.size();
    iccp.profile = const_cast<char*>(reinterpret_cast<const char*>(spec.profile.data()));
    spng_set_iccp(ctx, &iccp);
  }
  if (spec.srgb) spng_set_srgb(ctx, 0);
  if (!spec.exif.empty()) {
    spng_exif exif{spec.exif.size(),
                   const_cast<char*>(reinterpret_cast<const char*>(spec.exif.data()))};
    spng_set_exif(ctx, &exif);
  }
  // All the private chunks point to this one buffer of 1 MiB, so it must stay alive until the
  // encode is done. The letter case of prVt marks the chunk as ancillary and private, which lets a
  // decoder that does not know it skip it.
  Bytes privateData(std::size_t{1} << 20, 'p');
  std::vector<spng_unknown_chunk> chunks;
  // The index decides the place in the file: with 2 MiB before and 3 after, chunks 0 and 1 go
  // after IHDR and chunks 2 to 4 after the image data.
  for (unsigned i = 0; i < spec.privateMiBBefore + spec.privateMiBAfter; ++i) {
    chunks.push_back({{'p', 'r', 'V', 't'},
                      privateData.size(),
                      privateData.data(),
                      i < spec.privateMiBBefore ? SPNG_AFTER_IHDR : SPNG_AFTER_IDAT});
  }
  if (!chunks.empty()) {
    spng_set_unknown_chunks(ctx, chunks.data(), static_cast<std::uint32_t>(chunks.size()));
  }
  // The rows as PNG stores them, 16-bit samples in the machine's order (SPNG_FMT_PNG).
  const unsigned channels = spec.colourType == 2   ? 3
                            : spec.colourType == 4 ? 2
                            : spec.colourType == 6 ? 4
                                                   : 1;
  const std::size_t rowBits = std::size_t{spec.width} * channels * spec.depth;
  // Rounds up to whole bytes, because a PNG row starts on a byte boundary: 5 grey pixels of 2 bits
  // are 10 bits and take 2 bytes. The spare bits stay zero from the buffer's initial fill.
  const std::size_t rowBytes = (rowBits + 7) / 8;
  Bytes image(rowBytes * spec.height, 0);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    std::uint8_t* row = image.data() + y * rowBytes;
    for (std::size_t i = 0; i < std::size_t{spec.width} * channels; ++i) {
      const std::uint16_t v = spec.samples[std::size_t{y} * spec.width * channels + i];
      if (spec.depth == 16) {
        std::memcpy(row + 2 * i, &v, 2);
      } else if (spec.depth == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        // Samples under 8 bits are packed from the high bit down. At depth 2, sample 5 starts at
        // bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. The value must fit the
        // depth, or its upper bits would be ORed into the neighbouring sample.
        const std::size_t bit = i * spec.depth;
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - spec.depth - bit % 8));
      }
    }
  }
  spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  int error = 0;
  // The buffer now belongs to the caller and is released with free, not by the context. A null
  // pointer means the encode gave no file, and the result is then empty.
  auto* png = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
  Bytes bytes;
  if (png != nullptr) bytes.assign(png, png + size);
  std::free(png);
  spng_ctx_free(ctx);
  return bytes;
}

// Compresses 8-bit interleaved samples with libjpeg into memory. Even at quality 100 the result is
// lossy, so decoded pixels can differ slightly from the input. libjpeg's standard error handler is
// in use, which ends the process on a fatal error instead of returning.
Bytes makeJpeg(std::uint32_t width, std::uint32_t height, int components,
               const std::vector<std::uint8_t>& samples, const Bytes& exif, bool progressive,
               const Bytes& profile, unsigned profileChunks) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  // The input colour space must be known before jpeg_set_defaults, which derives the file's colour
  // space and component settings from it. Quality and progression come after, because the defaults
  // would overwrite them.
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (!exif.empty()) {
    // In a JPEG the Exif data needs the six-byte Exif header in front; the caller passes just the
    // TIFF structure, as exifOrientation returns it. Markers must be written after
    // jpeg_start_compress and before the first scanline.
    Bytes marker = {'E', 'x', 'i', 'f', 0, 0};
    marker.insert(marker.end(), exif.begin(), exif.end());
    jpeg_write_marker(&info, JPEG_APP0 + 1, marker.data(), static_cast<unsigned>(marker.size()));
  }
  // Each chunk named, numbered from 1 and counted; the last the rest of the profile.
  const std::size_t chunkBytes = (profile.size() + profileChunks - 1) / profileChunks;
  for (unsigned chunk = 0; !profile.empty() && chunk < profileChunks; ++chunk) {
    // The 12-byte tag, the sequence number and the count take 14 bytes of the segment. A JPEG
    // marker carries at most 65533 bytes of data, so a larger profile has to be asked for in
    // enough chunks.
    Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    marker.push_back(static_cast<std::uint8_t>(chunk + 1));
    marker.push_back(static_cast<std::uint8_t>(profileChunks));
    const std::size_t start = chunk * chunkBytes;
    const std::size_t end = std::min(profile.size(), start + chunkBytes);
    marker.insert(marker.end(), profile.begin() + static_cast<std::ptrdiff_t>(start),
                  profile.begin() + static_cast<std::ptrdiff_t>(end));
    jpeg_write_marker(&info, JPEG_APP0 + 2, marker.data(), static_cast<unsigned>(marker.size()));
  }
  // libjpeg advances next_scanline itself with each row written, so the loop needs no counter of
  // its own and the row pointer is derived from the library's position.
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                   std::size_t{info.next_scanline} * width * static_cast<unsigned>(components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  // jpeg_mem_dest allocated this buffer and leaves it to the caller, so it outlives
  // jpeg_destroy_compress. Its pointer and size are final only after jpeg_finish_compress.
  std::free(out);
  return bytes;
}

namespace {

// Output callback for giflib, which hands back the Bytes pointer given to EGifOpen as UserData. It
// must return the full length, because giflib takes any other count as a failed write.
int appendGif(GifFileType* gif, const GifByteType* data, int length) {
  auto* into = static_cast<Bytes*>(gif->UserData);
  into->insert(into->end(), data, data + length);
  return length;
}

}  // namespace

// Writes the header, an optional loop extension and then the frames, all drawing on one global
// palette. Every byte arrives through appendGif, so the result is complete only once EGifCloseFile
// has written the trailer.
Bytes makeGif(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& palette,
              const std::vector<GifFrame>& frames, int backgroundIndex, int loops) {
  Bytes bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, appendGif, &error);
  // A GIF colour table has a power of two entries, and giflib refuses other sizes. Five colours
  // give a table of 8, whose last three entries stay black.
  int size = 2;
  while (size < static_cast<int>(palette.size())) size *= 2;
  std::vector<GifColorType> colours(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = {static_cast<GifByteType>(palette[i] >> 16),
                  static_cast<GifByteType>(palette[i] >> 8), static_cast<GifByteType>(palette[i])};
  }
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  // Must come before the screen description, which writes the version into the header. The loop
  // and graphics control extensions belong to GIF89a.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, backgroundIndex,
                    map);
  // A negative count leaves the extension out altogether, while 0 writes it with the value that
  // means endless. The count goes low byte first: 300 is written as 0x2C, 0x01. The leading 1 is
  // the sub-block's identifier.
  if (loops >= 0) {
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType count[] = {1, static_cast<GifByteType>(loops & 0xFF),
                                 static_cast<GifByteType>(loops >> 8)};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof netscape, netscape);
    EGifPutExtensionBlock(gif, sizeof count, count);
    EGifPutExtensionTrailer(gif);
  }
  for (const GifFrame& frame : frames) {
    // The control block applies to the next image in the stream, so it is written before that
    // frame's image description. The delay is in hundredths of a second.
    GraphicsControlBlock control{};
    control.TransparentColor = frame.transparent;
    control.DelayTime = frame.delay;
    control.DisposalMode = frame.disposal;
    GifByteType block[4];
    const std::size_t length = EGifGCBToExtension(&control, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
    // The null colour map makes the frame use the global palette, so its indices must be valid
    // there.
    EGifPutImageDesc(gif, static_cast<int>(frame.left), static_cast<int>(frame.top),
                     static_cast<int>(frame.width), static_cast<int>(frame.height),
                     frame.interlaced, nullptr);
    // An interlaced frame's lines go in the passes' order.
    std::vector<std::uint32_t> order;
    if (frame.interlaced) {
      // Each pair is a pass's first line and step. A frame 8 lines high gives 0, then 4, then 2
      // and 6, then 1, 3, 5 and 7. giflib writes the lines as they come and leaves the reordering
      // to its caller.
      for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
        for (std::uint32_t y = start; y < frame.height; y += step) order.push_back(y);
      }
    } else {
      for (std::uint32_t y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (const std::uint32_t y : order) {
      EGifPutLine(gif,
                  const_cast<GifPixelType*>(frame.indices.data()) + std::size_t{y} * frame.width,
                  static_cast<int>(frame.width));
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// Builds a bare comment extension, not a whole GIF, for placing between the blocks of one. The
// payload is split into sub-blocks of at most 255 bytes, each led by its length: 600 bytes become
// 255, 255 and 90. With the two opening bytes, three lengths and the closing zero that makes 606
// bytes. A length of 0 leaves just the opening and the terminator.
Bytes gifComment(std::size_t bytes) {
  Bytes comment = {0x21, 0xFE};
  for (std::size_t done = 0; done < bytes; done += 255) {
    const std::size_t block = std::min<std::size_t>(255, bytes - done);
    comment.push_back(static_cast<std::uint8_t>(block));
    comment.insert(comment.end(), block, 'c');
  }
  comment.push_back(0);
  return comment;
}

namespace {

// One more frame of an animation.
void pushFrame(WebPMux* mux, const Bytes& frame, const WebpFrame& spec) {
  WebPMuxFrameInfo info{};
  info.bitstream = {frame.data(), frame.size()};
  info.x_offset = static_cast<int>(spec.left);
  info.y_offset = static_cast<int>(spec.top);
  info.duration = spec.durationMs;
  info.id = WEBP_CHUNK_ANMF;
  info.dispose_method =
      spec.disposeToBackground ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
  info.blend_method = spec.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
  WebPMuxPushFrame(mux, &info, 1);
}

// The file, and the mux freed.
Bytes assemble(WebPMux* mux) {
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return bytes;
}

}  // namespace

// Encodes each frame losslessly and joins them in a mux: one frame makes a still picture, any
// other number an animation. Input has four bytes a pixel even when alpha is false. The simple
// lossless encoders may change the colour under fully transparent pixels, so those colours need
// not survive a round trip.
Bytes makeWebp(std::uint32_t width, std::uint32_t height,
               const std::vector<std::vector<std::uint8_t>>& framesBgra, bool alpha,
               const Bytes& exif, const Bytes& profile) {
  const auto encodeOne = [&](const std::vector<std::uint8_t>& bgra) {
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      // Without alpha the fourth byte of each pixel is dropped, so the row stride passed below is
      // width * 3 instead of width * 4.
      pixels.insert(pixels.end(), bgra.begin() + static_cast<std::ptrdiff_t>(i),
                    bgra.begin() + static_cast<std::ptrdiff_t>(i + (alpha ? 4 : 3)));
    }
    std::uint8_t* out = nullptr;
    const std::size_t size =
        alpha ? WebPEncodeLosslessBGRA(pixels.data(), static_cast<int>(width),
                                       static_cast<int>(height), static_cast<int>(width * 4), &out)
              : WebPEncodeLosslessBGR(pixels.data(), static_cast<int>(width),
                                      static_cast<int>(height), static_cast<int>(width * 3), &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
  };
  WebPMux* mux = WebPMuxNew();
  std::vector<Bytes> encoded;
  encoded.reserve(framesBgra.size());
  for (const auto& frame : framesBgra) encoded.push_back(encodeOne(frame));
  if (encoded.size() == 1) {
    const WebPData image{encoded[0].data(), encoded[0].size()};
    WebPMuxSetImage(mux, &image, 1);
  } else {
    for (const Bytes& frame : encoded) pushFrame(mux, frame, {.width = width, .height = height});
    WebPMuxAnimParams params{0, 0};  // for ever
    WebPMuxSetAnimationParams(mux, &params);
  }
  if (!exif.empty()) {
    // The metadata goes in as raw chunks. Unlike in makeJpeg, no Exif header is put in front and
    // the profile is not split.
    const WebPData chunk{exif.data(), exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
  }
  if (!profile.empty()) {
    const WebPData chunk{profile.data(), profile.size()};
    WebPMuxSetChunk(mux, "ICCP", &chunk, 1);
  }
  return assemble(mux);
}

// Encodes each frame as its own still with makeWebp at the frame's size, then places it by its
// offset, duration, disposal and blending. The frames can be smaller than the canvas, which is why
// the canvas size is set explicitly; it must be large enough to hold them all.
Bytes makeWebpFrames(std::uint32_t width, std::uint32_t height,
                     const std::vector<WebpFrame>& frames, bool alpha, int loops) {
  WebPMux* mux = WebPMuxNew();
  for (const WebpFrame& frame : frames) {
    pushFrame(mux, makeWebp(frame.width, frame.height, {frame.bgra}, alpha), frame);
  }
  WebPMuxAnimParams params{0, loops};
  WebPMuxSetAnimationParams(mux, &params);
  WebPMuxSetCanvasSize(mux, static_cast<int>(width), static_cast<int>(height));
  return assemble(mux);
}

Bytes makeWebpAnimation(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t left,
                        std::uint32_t top, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint8_t>& bgra, bool alpha) {
  return makeWebpFrames(
      canvasWidth, canvasHeight,
      {{.left = left, .top = top, .width = width, .height = height, .bgra = bgra}}, alpha);
}

// Writes the picture with libtiff to a temporary file, reads that back and removes it. The same
// picture is repeated for every directory asked for, in tiles or strips, with the samples
// interleaved or in separate planes.
Bytes makeTiff(const TiffSpec& spec) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("quorvel-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(&spec)) + "-" +
       std::to_string(std::rand()) + ".tif");
  TIFF* tiff = TIFFOpen(path.string().c_str(), "w");
  // Separate planes mean one pass over the picture for each sample, with one sample a pixel.
  // Interleaved data is a single pass that carries all the samples of a pixel.
  const unsigned planes = spec.separate ? spec.samples : 1;
  const unsigned perPixel = spec.separate ? 1 : spec.samples;
  // One plane's row of `width` pixels from pixel (x0, y), packed from each byte's high bit.
  const auto packRow = [&](std::uint32_t y, std::uint32_t x0, std::uint32_t width, unsigned plane,
                           std::uint8_t* out, std::size_t bytes) {
    std::fill(out, out + bytes, 0);
    std::size_t bit = 0;
    for (std::uint32_t x = x0; x < x0 + width; ++x) {
      for (unsigned s = 0; s < perPixel; ++s) {
        const unsigned sample = spec.separate ? plane : s;
        // Pixels outside the picture are written as zero. A picture 20 wide has a second tile
        // covering columns 16 to 31, of which 20 to 31 are this padding, and the same holds for
        // rows past the bottom.
        const std::uint32_t v =
            x < spec.width && y < spec.height
                ? spec.values[(std::size_t{y} * spec.width + x) * spec.samples + sample]
                : 0;
        if (spec.bits == 16) {
          const auto word = static_cast<std::uint16_t>(v);
          std::memcpy(out + bit / 8, &word, 2);
        } else {
          // Copies the sample's bits from the highest down. A 4-bit 0xA starting at bit 4 sets
          // bits 4 and 6 counted from the left, so the byte becomes 0x0A. The 16-bit case above
          // copies the machine's byte order instead, which is also the order libtiff uses for a
          // file opened with plain "w".
          for (unsigned b = 0; b < spec.bits; ++b) {
            const std::size_t at = bit + b;
            if (((v >> (spec.bits - 1 - b)) & 1u) != 0) {
              out[at / 8] = static_cast<std::uint8_t>(out[at / 8] | (0x80u >> (at % 8)));
            }
          }
        }
        bit += spec.bits;
      }
    }
  };
  // The tags are set anew for each image, because TIFFWriteDirectory starts an empty directory.
  // Bits and samples are set early, since libtiff relies on them for the length of the colour map,
  // the check of the extra samples and the row and tile sizes.
  for (unsigned image = 0; image < spec.images; ++image) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 spec.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, spec.orientation);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, spec.sampleFormat);
    if (!spec.profile.empty()) {
      TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.profile.size()),
                   spec.profile.data());
    }
    if (spec.extra != 0) {
      const std::uint16_t kind = static_cast<std::uint16_t>(spec.extra);
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (spec.photometric == PHOTOMETRIC_PALETTE) {
      const std::size_t entries = std::size_t{1} << spec.bits;
      std::vector<std::uint16_t> red(entries);
      std::vector<std::uint16_t> green(entries);
      std::vector<std::uint16_t> blue(entries);
      for (std::size_t i = 0; i < entries && i < spec.palette.size(); ++i) {
        // TIFF colour maps hold 16-bit values. Multiplying by 257 repeats the byte, so 0x80
        // becomes 0x8080 and 0xFF becomes 0xFFFF, the full scale. The map must have an entry for
        // every possible index; those past the given palette stay black.
        red[i] = static_cast<std::uint16_t>((spec.palette[i] >> 16 & 0xFF) * 257);
        green[i] = static_cast<std::uint16_t>((spec.palette[i] >> 8 & 0xFF) * 257);
        blue[i] = static_cast<std::uint16_t>((spec.palette[i] & 0xFF) * 257);
      }
      TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (spec.images > 1) {
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, image > 0 ? FILETYPE_PAGE : 0);
    }
    if (spec.tiled) {
      // TIFF requires tile sides to be multiples of 16, so this is the smallest tile. The tile
      // sizes asked for next are right only after these tags are set.
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
      const auto rowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
      std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
      for (unsigned p = 0; p < planes; ++p) {
        for (std::uint32_t ty = 0; ty < spec.height; ty += 16) {
          for (std::uint32_t tx = 0; tx < spec.width; tx += 16) {
            for (std::uint32_t r = 0; r < 16; ++r) {
              packRow(ty + r, tx, 16, p, tile.data() + r * rowBytes, rowBytes);
            }
            TIFFWriteTile(tiff, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p));
          }
        }
      }
    } else {
      // Three rows a strip splits even a low picture into several strips: 8 rows give 3, 3 and 2.
      // With separate planes all rows of one plane are written before the next, keeping the
      // scanlines in sequence within each strip as compression needs.
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 3);
      const auto rowBytes = static_cast<std::size_t>(TIFFScanlineSize(tiff));
      std::vector<std::uint8_t> row(rowBytes);
      for (unsigned p = 0; p < planes; ++p) {
        for (std::uint32_t y = 0; y < spec.height; ++y) {
          packRow(y, 0, spec.width, p, row.data(), rowBytes);
          TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(p));
        }
      }
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  Bytes bytes;
  {
    // Closed before the file is removed: Windows removes no open file.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  return bytes;
}

// Builds a 26-byte little-endian TIFF structure: an 8-byte header, a 2-byte entry count, one
// 12-byte entry and a 4-byte link. The tag is 0x0112, and a SHORT sits in the first bytes of the
// four-byte value field, so orientation 6 is stored as 6, 0, 0, 0. The value is not checked
// against 1 to 8, just cut to a byte.
Bytes exifOrientation(unsigned orientation) {
  return {'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,  // header, IFD 0 at 8
          1,
          0,  // one entry
          0x12,
          0x01,
          3,
          0,
          1,
          0,
          0,
          0,  // Orientation, SHORT, one
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0,
          0};  // no next IFD
}

namespace {

// Called by heif_context_write, possibly with the file in pieces, so it appends. The user pointer
// is the Bytes given to that call.
heif_error appendTo(heif_context* /*context*/, const void* data, size_t size, void* user) {
  auto* bytes = static_cast<Bytes*>(user);
  const auto* from = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The spec's samples of channel `c` (of `channels`) into a plane of `bytes` a sample.
void fillPlane(const YuvSpec& spec, unsigned channels, unsigned c, std::uint8_t* plane,
               std::size_t stride) {
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      const std::uint16_t v = spec.samples[(std::size_t{y} * spec.width + x) * channels + c];
      if (spec.depth > 8) {
        std::memcpy(plane + y * stride + std::size_t{2} * x, &v, 2);
      } else {
        plane[y * stride + x] = static_cast<std::uint8_t>(v);
      }
    }
  }
}

}  // namespace

// Encodes RGB or RGBA samples as HEVC through libheif. An empty result can mean that there is no
// encoder, so a caller has to allow for it. The samples are read as three or four channels
// whatever the spec's monochrome says.
Bytes makeHeif(const YuvSpec& spec) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // A build whose libheif decodes alone (the Windows one) has no encoder: no file.
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
      heif_error_Ok) {
    heif_context_free(context);
    return {};
  }
  // A quality of 0 counts as not given and becomes 100, the best lossy setting; makeAvif takes the
  // same 0 as lossless.
  heif_encoder_set_lossy_quality(encoder, spec.quality != 0 ? static_cast<int>(spec.quality) : 100);
  const heif_chroma chroma =
      spec.depth > 8
          ? (spec.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
          : (spec.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* image = nullptr;
  heif_image_create(static_cast<int>(spec.width), static_cast<int>(spec.height),
                    heif_colorspace_RGB, chroma, &image);
  heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(spec.width),
                       static_cast<int>(spec.height), static_cast<int>(spec.depth));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const unsigned channels = spec.alpha ? 4 : 3;
  const unsigned bytes = spec.depth > 8 ? 2 : 1;
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width * channels; ++x) {
      const std::uint16_t v = spec.samples[std::size_t{y} * spec.width * channels + x];
      // Copies the sample's first one or two bytes, which are its low ones on a little-endian
      // machine; the _LE layouts chosen above expect that order too. A 10-bit value stays in the
      // range 0 to 1023.
      std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                      std::size_t{x} * bytes,
                  &v, bytes);
    }
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(spec.orientation);
  heif_color_profile_nclx* nclx = nullptr;
  // An ICC profile takes precedence, and the code points are then ignored.
  if (!spec.profile.empty()) {
    heif_image_set_raw_color_profile(image, "prof", spec.profile.data(), spec.profile.size());
  } else if (spec.primaries != 0) {
    // Written only where the options name it, and the library's workaround for macOS is off.
    nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<std::uint16_t>(spec.primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx,
                                                         static_cast<std::uint16_t>(spec.transfer));
    heif_image_set_nclx_color_profile(image, nclx);
    options->output_nclx_profile = nclx;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
  }
  heif_context_encode_image(context, image, encoder, options, nullptr);
  heif_encoding_options_free(options);
  // The options hold just a pointer to this profile, so it is freed after the encode has used it.
  if (nclx != nullptr) heif_nclx_color_profile_free(nclx);
  Bytes out;
  heif_writer writer{1, appendTo};
  heif_context_write(context, &writer, &out);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return out;
}

// Builds one image, or four for a grid, then encodes it once or as a sequence. Quality 0 is the
// lossless path, where samples go into the planes unchanged. Any other quality takes colour
// pictures through a YUV conversion with 4:2:0 subsampling, while monochrome ones still go
// straight into the luma plane.
Bytes makeAvif(const YuvSpec& spec) {
  const bool lossy = spec.quality != 0;
  const avifPixelFormat format = spec.monochrome ? AVIF_PIXEL_FORMAT_YUV400
                                 : lossy         ? AVIF_PIXEL_FORMAT_YUV420
                                                 : AVIF_PIXEL_FORMAT_YUV444;
  const unsigned colours = spec.monochrome ? 1 : 3;
  const unsigned channels = colours + (spec.alpha ? 1 : 0);
  // Each cell of a grid is the whole picture's quarter, and the same size.
  const std::uint32_t cells = spec.grid ? 2 : 1;
  // The division drops a remainder, so a grid needs an even width and height to cover the whole
  // picture.
  const std::uint32_t cellWidth = spec.width / cells;
  const std::uint32_t cellHeight = spec.height / cells;
  std::vector<avifImage*> images;
  for (std::uint32_t cy = 0; cy < cells; ++cy) {
    for (std::uint32_t cx = 0; cx < cells; ++cx) {
      avifImage* image = avifImageCreate(cellWidth, cellHeight, spec.depth, format);
      image->yuvRange = AVIF_RANGE_FULL;
      // The identity matrix is allowed only with 4:4:4 planes, matching the format chosen for
      // lossless colour. Together with the full range it keeps every sample value exact.
      image->matrixCoefficients = spec.monochrome || lossy ? AVIF_MATRIX_COEFFICIENTS_BT601
                                                           : AVIF_MATRIX_COEFFICIENTS_IDENTITY;
      if (spec.primaries != 0) {
        image->colorPrimaries = static_cast<avifColorPrimaries>(spec.primaries);
        image->transferCharacteristics = static_cast<avifTransferCharacteristics>(spec.transfer);
      }
      if (!spec.profile.empty())
        avifImageSetProfileICC(image, spec.profile.data(), spec.profile.size());
      avifImageAllocatePlanes(image, spec.alpha ? AVIF_PLANES_ALL : AVIF_PLANES_YUV);
      // The copy keeps depth and flags but takes the cell's size and samples, so that fillPlane
      // can treat a cell as a whole picture. In an 8 by 8 RGB grid the last cell starts at sample
      // 4 * 8 * 3 + 4 * 3 = 108, which is row 4, column 4.
      YuvSpec cell = spec;
      cell.width = cellWidth;
      cell.height = cellHeight;
      cell.samples.clear();
      for (std::uint32_t y = 0; y < cellHeight; ++y) {
        for (std::uint32_t x = 0; x < cellWidth * channels; ++x) {
          cell.samples.push_back(
              spec.samples[(std::size_t{cy} * cellHeight + y) * spec.width * channels +
                           std::size_t{cx} * cellWidth * channels + x]);
        }
      }
      if (lossy && !spec.monochrome) {
        // The library's own conversion to YUV, as a camera's encoder makes it.
        avifRGBImage rgb{};
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = spec.alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        avifRGBImageAllocatePixels(&rgb);
        for (std::uint32_t y = 0; y < cellHeight; ++y) {
          for (std::uint32_t x = 0; x < cellWidth * channels; ++x) {
            const std::uint16_t v = cell.samples[std::size_t{y} * cellWidth * channels + x];
            if (spec.depth > 8) {
              std::memcpy(rgb.pixels + std::size_t{y} * rgb.rowBytes + std::size_t{2} * x, &v, 2);
            } else {
              rgb.pixels[std::size_t{y} * rgb.rowBytes + x] = static_cast<std::uint8_t>(v);
            }
          }
        }
        avifImageRGBToYUV(image, &rgb);
        avifRGBImageFreePixels(&rgb);
      } else {
        // With the identity matrix the planes hold green, blue and red (GBR) as they are.
        const unsigned order[3] = {1, 2, 0};
        for (unsigned p = 0; p < colours; ++p) {
          fillPlane(cell, channels, spec.monochrome ? 0 : order[p], image->yuvPlanes[p],
                    image->yuvRowBytes[p]);
        }
        // Alpha follows the colour channels, so its index equals their number: 1 for monochrome, 3
        // for colour.
        if (spec.alpha) fillPlane(cell, channels, colours, image->alphaPlane, image->alphaRowBytes);
      }
      if (spec.quarterTurns != 0) {
        // libavif writes a transform only when its flag is set, whatever the field holds. The
        // angle counts quarter turns anticlockwise. The mirror below uses a negative value for
        // none, because 0 is itself a valid axis.
        image->transformFlags |= AVIF_TRANSFORM_IROT;
        image->irot.angle = static_cast<std::uint8_t>(spec.quarterTurns);
      }
      if (spec.mirror >= 0) {
        image->transformFlags |= AVIF_TRANSFORM_IMIR;
        image->imir.mode = static_cast<std::uint8_t>(spec.mirror);
      }
      if (spec.crop) {
        // Keeps the middle half each way: an 8 by 8 picture is cropped to 4 by 4 from (2, 2). The
        // file stores the crop as fractions around the centre, hence the conversion.
        const avifCropRect rect = {spec.width / 4, spec.height / 4, spec.width / 2,
                                   spec.height / 2};
        avifDiagnostics diagnostics{};
        avifCleanApertureBoxConvertCropRect(&image->clap, &rect, spec.width, spec.height, format,
                                            &diagnostics);
        image->transformFlags |= AVIF_TRANSFORM_CLAP;
      }
      images.push_back(image);
    }
  }
  avifEncoder* encoder = avifEncoderCreate();
  encoder->speed = 10;
  // A quality as libavif's tools take it, 0 (worst) to 100, to a quantizer, 63 to 0.
  const int quantizer =
      lossy ? AVIF_QUANTIZER_WORST_QUALITY * (100 - static_cast<int>(spec.quality)) / 100
            : AVIF_QUANTIZER_LOSSLESS;
  encoder->maxThreads = 8;
  // Equal limits pin the quantizer to one value. Quality 60 gives 63 * 40 / 100 = 25 in whole
  // numbers, and 100 gives 0. Alpha stays lossless even when the colour is not.
  encoder->minQuantizer = quantizer;
  encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
  // A grid passes all the cells in one call and ignores the frame count. Otherwise the same image
  // is added for each frame, and leaving out the single-image flag makes the file a sequence.
  if (spec.grid) {
    avifEncoderAddImageGrid(encoder, cells, cells, images.data(), AVIF_ADD_IMAGE_FLAG_SINGLE);
  } else {
    for (unsigned f = 0; f < spec.frames; ++f) {
      avifEncoderAddImage(encoder, images[0], 1,
                          spec.frames == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : AVIF_ADD_IMAGE_FLAG_NONE);
    }
  }
  avifRWData output = AVIF_DATA_EMPTY;
  avifEncoderFinish(encoder, &output);
  Bytes out(output.data, output.data + output.size);
  avifRWDataFree(&output);
  avifEncoderDestroy(encoder);
  for (avifImage* image : images) avifImageDestroy(image);
  return out;
}

// Describes the picture to libjxl, adds the same pixels for each frame and drains the output into
// a growing buffer. The basic info has to be set before the colour encoding, and both before the
// first frame.
Bytes makeJxl(const JxlSpec& spec) {
  const YuvSpec& picture = spec.picture;
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = picture.width;
  info.ysize = picture.height;
  info.bits_per_sample = picture.depth;
  info.num_color_channels = picture.monochrome ? 1 : 3;
  info.num_extra_channels = picture.alpha ? 1 : 0;
  info.alpha_bits = picture.alpha ? picture.depth : 0;
  // Lossless coding needs the samples kept in their original colour space. Lossy coding is allowed
  // libjxl's own internal one.
  info.uses_original_profile = spec.lossy ? JXL_FALSE : JXL_TRUE;
  info.orientation = static_cast<JxlOrientation>(spec.orientation);
  if (spec.frames > 1) {
    info.have_animation = JXL_TRUE;
    // Ten ticks a second, so the duration of 1 given to each frame below lasts 100 ms.
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
  }
  JxlEncoderSetBasicInfo(encoder, &info);
  if (!picture.profile.empty()) {
    JxlEncoderSetICCProfile(encoder, picture.profile.data(), picture.profile.size());
  } else if (picture.primaries != 0) {
    // Code points as the encoding names them: BT.2100's primaries (9), and a transfer by its
    // H.273 number.
    JxlColorEncoding encoding{};
    JxlColorEncodingSetToSRGB(&encoding, JXL_FALSE);
    encoding.primaries = picture.primaries == 9 ? JXL_PRIMARIES_2100 : JXL_PRIMARIES_SRGB;
    encoding.transfer_function = static_cast<JxlTransferFunction>(picture.transfer);
    JxlEncoderSetColorEncoding(encoder, &encoding);
  } else {
    JxlColorEncoding srgb{};
    JxlColorEncodingSetToSRGB(&srgb, picture.monochrome ? JXL_TRUE : JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder, &srgb);
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  if (spec.lossy) {
    JxlEncoderSetFrameDistance(settings, 1.0F);
  } else {
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  }
  const unsigned channels = (picture.monochrome ? 1 : 3) + (picture.alpha ? 1 : 0);
  const JxlPixelFormat format = {channels, picture.depth > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                 JXL_NATIVE_ENDIAN, 0};
  Bytes pixels;
  for (const std::uint16_t v : picture.samples) {
    if (picture.depth > 8) {
      // The encoder takes 16-bit samples at their full scale.
      const auto full =
          static_cast<std::uint16_t>(std::uint32_t{v} * 65535 / ((1u << picture.depth) - 1));
      pixels.push_back(static_cast<std::uint8_t>(full));
      pixels.push_back(static_cast<std::uint8_t>(full >> 8));
    } else {
      pixels.push_back(static_cast<std::uint8_t>(v));
    }
  }
  for (unsigned f = 0; f < spec.frames; ++f) {
    if (spec.frames > 1) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      JxlEncoderSetFrameHeader(settings, &header);
    }
    JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size());
  }
  // Tells the encoder that no more frames follow; without it the output below could not be
  // finished.
  JxlEncoderCloseInput(encoder);
  Bytes out(64);
  std::uint8_t* next = out.data();
  std::size_t left = out.size();
  while (JxlEncoderProcessOutput(encoder, &next, &left) == JXL_ENC_NEED_MORE_OUTPUT) {
    // Resizing can move the buffer, so the position is saved as an offset and the pointer rebuilt
    // from it. With all 64 bytes used, the buffer grows to 128 with 64 left. The encoder may ask
    // for more while a few bytes remain, so the space left is computed, not assumed to be the
    // added half.
    const std::size_t done = static_cast<std::size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + done;
    left = out.size() - done;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  JxlEncoderDestroy(encoder);
  return out;
}

// The first call, with no buffer, asks for the size and the second fills it. It takes ownership of
// the profile and closes it, so callers must not use the handle again.
Bytes savedProfile(void* profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

Bytes adobeRgbProfile() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  // The exponent is 2.19921875, a value that fits exactly in the 8.8 fixed point ICC uses for a
  // gamma. One curve serves all three channels, and lcms copies it into the profile, so it is
  // freed once, before saving.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return savedProfile(profile);
}

// Makes a single-channel profile, with a D50 white point and gamma 1.8, for pictures that have one
// grey channel.
Bytes greyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return savedProfile(profile);
}

}  // namespace quorvel::test
