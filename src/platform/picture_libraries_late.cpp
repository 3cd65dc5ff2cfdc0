// The picture libraries' functions that the readers call, each defined here as the library's
// header declares it (a declaration that differs does not compile), and each finding the
// library's own function the first time it is called.
#include <dlfcn.h>

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <avif/avif.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "platform/picture_libraries.h"

namespace quorvel {
namespace {

// The files, by the names the build found them under (their sonames, so that a library of
// another ABI is never opened).
constexpr std::array kFiles = {
    QUORVEL_SONAME_SPNG,      QUORVEL_SONAME_JPEG, QUORVEL_SONAME_GIF,  QUORVEL_SONAME_WEBP,
    QUORVEL_SONAME_WEBPDEMUX, QUORVEL_SONAME_EXIF, QUORVEL_SONAME_TIFF, QUORVEL_SONAME_LCMS2,
    QUORVEL_SONAME_HEIF,      QUORVEL_SONAME_AVIF, QUORVEL_SONAME_JXL,  QUORVEL_SONAME_JXLTHREADS};
// Checks the count alone: two names swapped would compile and open the wrong file, so kFiles and
// PictureLibrary must change together.
static_assert(kFiles.size() == kPictureLibraries, "a file for every library, in its order");

// Nothing here calls dlclose(): a library once opened stays until the process ends, so the
// function pointers kept below, and the strings that libraries return from their own memory, stay
// valid.
struct Opened {
  std::mutex lock;
  std::array<void*, kFiles.size()> handles{};
};

// Built in the first call, so it is ready even for a call made while other static objects are
// still being set up.
Opened& opened() {
  static Opened libraries;
  return libraries;
}

// The library's handle, or null with the system's reason in `reason`.
void* handleOf(PictureLibrary library, std::string& reason) {
  Opened& libraries = opened();
  // Held through dlopen() as well, so of two threads that need the same library one opens it and
  // the other finds the handle. Threads after different libraries also wait for each other.
  const std::lock_guard<std::mutex> hold(libraries.lock);
  void*& handle = libraries.handles[static_cast<std::size_t>(library)];
  if (handle == nullptr) {
    // RTLD_NOW resolves the library's symbols here, so a missing one shows as a failed open rather
    // than in the middle of a picture. RTLD_LOCAL keeps its names from serving the lookups of
    // libraries opened later. A failure leaves the slot null, and the next call tries again.
    handle = dlopen(kFiles[static_cast<std::size_t>(library)], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror() hands over its message once and may give null. The file's name is then the
      // reason, as an empty one would mean success to openPictureLibrary().
      const char* const why = dlerror();
      reason = why != nullptr ? why : kFiles[static_cast<std::size_t>(library)];
      // The loader ran out of memory as it mapped the file (it leaves errno alone, and says so
      // only in these words): the run's memory, as the program says it, not a broken library.
      for (const char* const words :
           {"failed to map segment", "out of memory", "Cannot allocate memory"}) {
        // Thrown with the slot still null; the guard releases the lock as the exception leaves.
        if (reason.find(words) != std::string::npos) throw std::bad_alloc();
      }
    }
  }
  // Copied out while the lock is held. The caller needs no lock to use it, since a slot is not
  // changed again once it is set.
  return handle;
}

// A function of the library. The conversion opens a picture's libraries before it reads the
// picture, and tells it when it cannot; a library that cannot be opened or a function it lacks
// here is a broken installation, which ends the program as the system's loader would.
template <class Function>
Function* find(PictureLibrary library, const char* name) {
  // Function is the function type that decltype gives for the header's declaration, so the pointer
  // returned has the declared signature.
  std::string reason;
  void* const handle = handleOf(library, reason);
  // Looked up through that library's handle, so the search starts in the library and does not find
  // the function of the same name defined below, which would then call itself without end.
  void* const function = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (function == nullptr) {
    // With no handle, reason already tells why the open failed. With one, it was dlsym() that
    // failed, and dlerror() must be asked before another dl call replaces its message.
    if (handle != nullptr) {
      const char* const why = dlerror();
      reason = why != nullptr ? why : name;
    }
    std::fprintf(stderr, "quorvel: %s\n", reason.c_str());
    // The functions below have no common way to report a missing function through their own result
    // types, so the program ends here and none of them gets a null pointer to call.
    std::abort();
  }
  // POSIX lets the object pointer from dlsym() be turned into a function pointer, which standard
  // C++ leaves to the platform.
  return reinterpret_cast<Function*>(function);
}

}  // namespace

// The handle is dropped because opened() keeps it. When memory runs out while the file is mapped,
// std::bad_alloc leaves here instead of a reason, so a caller must allow for both.
std::string openPictureLibrary(PictureLibrary library) {
  std::string reason;
  handleOf(library, reason);
  return reason;
}

}  // namespace quorvel

using quorvel::PictureLibrary;

// The function found once, in the first call, and kept.
#define QUORVEL_LATE(library, name) \
  static auto* const late = quorvel::find<decltype(name)>(PictureLibrary::library, #name)

extern "C" {

// libspng
spng_ctx* spng_ctx_new2(struct spng_alloc* alloc, int flags) {
  // The static pointer is set in the first call; other threads arriving meanwhile wait, and later
  // calls only check that it is set. Each function has its own pointer, so once it is set a call
  // no longer takes the lock in handleOf(). If find() throws, the pointer stays unset and the next
  // call looks again.
  QUORVEL_LATE(Spng, spng_ctx_new2);
  return late(alloc, flags);
}
// The library allocated the context, so it must go back through here and not to free().
void spng_ctx_free(spng_ctx* ctx) {
  QUORVEL_LATE(Spng, spng_ctx_free);
  late(ctx);
}
// The library keeps rw_func and user and calls them as it needs bytes, so both must stay valid
// while the context decodes.
int spng_set_png_stream(spng_ctx* ctx, spng_rw_fn* rw_func, void* user) {
  QUORVEL_LATE(Spng, spng_set_png_stream);
  return late(ctx, rw_func, user);
}
// Limits bear on what is read afterwards, so they belong before the first call that reads the
// header.
int spng_set_image_limits(spng_ctx* ctx, uint32_t width, uint32_t height) {
  QUORVEL_LATE(Spng, spng_set_image_limits);
  return late(ctx, width, height);
}
int spng_set_chunk_limits(spng_ctx* ctx, size_t chunk_size, size_t cache_size) {
  QUORVEL_LATE(Spng, spng_set_chunk_limits);
  return late(ctx, chunk_size, cache_size);
}
int spng_decode_chunks(spng_ctx* ctx) {
  QUORVEL_LATE(Spng, spng_decode_chunks);
  return late(ctx);
}
// The size holds for this fmt only: a 100 by 50 picture takes 20,000 bytes as RGBA8 but 15,000 as
// RGB8, so the later decode must use the same fmt.
int spng_decoded_image_size(spng_ctx* ctx, int fmt, size_t* len) {
  QUORVEL_LATE(Spng, spng_decoded_image_size);
  return late(ctx, fmt, len);
}
int spng_decode_image(spng_ctx* ctx, void* out, size_t len, int fmt, int flags) {
  QUORVEL_LATE(Spng, spng_decode_image);
  return late(ctx, out, len, fmt, flags);
}
int spng_decode_row(spng_ctx* ctx, void* out, size_t len) {
  QUORVEL_LATE(Spng, spng_decode_row);
  return late(ctx, out, len);
}
int spng_get_ihdr(spng_ctx* ctx, struct spng_ihdr* ihdr) {
  QUORVEL_LATE(Spng, spng_get_ihdr);
  return late(ctx, ihdr);
}
// A chunk the picture lacks is told by a non-zero code, so the code must be looked at before the
// struct is. The same goes for the tRNS, iCCP, sRGB and eXIf calls below.
int spng_get_plte(spng_ctx* ctx, struct spng_plte* plte) {
  QUORVEL_LATE(Spng, spng_get_plte);
  return late(ctx, plte);
}
int spng_get_trns(spng_ctx* ctx, struct spng_trns* trns) {
  QUORVEL_LATE(Spng, spng_get_trns);
  return late(ctx, trns);
}
int spng_get_iccp(spng_ctx* ctx, struct spng_iccp* iccp) {
  QUORVEL_LATE(Spng, spng_get_iccp);
  return late(ctx, iccp);
}
int spng_get_srgb(spng_ctx* ctx, uint8_t* rendering_intent) {
  QUORVEL_LATE(Spng, spng_get_srgb);
  return late(ctx, rendering_intent);
}
int spng_get_exif(spng_ctx* ctx, struct spng_exif* exif) {
  QUORVEL_LATE(Spng, spng_get_exif);
  return late(ctx, exif);
}
const char* spng_strerror(int err) {
  QUORVEL_LATE(Spng, spng_strerror);
  return late(err);
}

// libjpeg
struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  // Fills err with pointers to the library's own functions and returns err. It comes before
  // jpeg_CreateDecompress(), which already reports errors through cinfo's err. Handlers of one's
  // own are put in afterwards, or this call would overwrite them.
  QUORVEL_LATE(Jpeg, jpeg_std_error);
  return late(err);
}
// The function behind jpeg_create_decompress(), which is a macro in the header: version and
// structsize are those the program was compiled with, and the library reports an error if they
// differ from its own.
void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize) {
  QUORVEL_LATE(Jpeg, jpeg_CreateDecompress);
  late(cinfo, version, structsize);
}
void jpeg_destroy_decompress(j_decompress_ptr cinfo) {
  QUORVEL_LATE(Jpeg, jpeg_destroy_decompress);
  late(cinfo);
}
void jpeg_set_marker_processor(j_decompress_ptr cinfo, int marker_code,
                               jpeg_marker_parser_method routine) {
  QUORVEL_LATE(Jpeg, jpeg_set_marker_processor);
  late(cinfo, marker_code, routine);
}
// An error handler that leaves by longjmp() passes over this frame and skips no destructor in it,
// as it holds no object that has one. Keep it so in the other libjpeg functions too.
int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
  QUORVEL_LATE(Jpeg, jpeg_read_header);
  return late(cinfo, require_image);
}
boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
  QUORVEL_LATE(Jpeg, jpeg_start_decompress);
  return late(cinfo);
}
JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines) {
  QUORVEL_LATE(Jpeg, jpeg_read_scanlines);
  return late(cinfo, scanlines, max_lines);
}
boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
  QUORVEL_LATE(Jpeg, jpeg_finish_decompress);
  return late(cinfo);
}
// Usually not called but put in a source manager by its address. That address is this function's,
// so the library comes back through here to reach its own.
boolean jpeg_resync_to_restart(j_decompress_ptr cinfo, int desired) {
  QUORVEL_LATE(Jpeg, jpeg_resync_to_restart);
  return late(cinfo, desired);
}

// giflib
GifFileType* DGifOpen(void* userPtr, InputFunc readFunc, int* Error) {
  // readFunc gets at userPtr through the GifFileType, so what it points to must live until
  // DGifCloseFile(). Null comes back when the file cannot be opened, with the code in Error.
  QUORVEL_LATE(Gif, DGifOpen);
  return late(userPtr, readFunc, Error);
}
int DGifCloseFile(GifFileType* GifFile, int* ErrorCode) {
  QUORVEL_LATE(Gif, DGifCloseFile);
  return late(GifFile, ErrorCode);
}
int DGifGetRecordType(GifFileType* GifFile, GifRecordType* GifType) {
  QUORVEL_LATE(Gif, DGifGetRecordType);
  return late(GifFile, GifType);
}
int DGifGetImageDesc(GifFileType* GifFile) {
  QUORVEL_LATE(Gif, DGifGetImageDesc);
  return late(GifFile);
}
// Rows come in the order stored. For an interlaced picture of 16 rows that is 0, 8, 4, 12, 2, 6
// and so on, and putting them in place is the caller's work.
int DGifGetLine(GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen) {
  QUORVEL_LATE(Gif, DGifGetLine);
  return late(GifFile, GifLine, GifLineLen);
}
// Gives the first block only. DGifGetExtensionNext() is then called until it sets GifExtension to
// null, or the next record would be read from the middle of this one.
int DGifGetExtension(GifFileType* GifFile, int* GifExtCode, GifByteType** GifExtension) {
  QUORVEL_LATE(Gif, DGifGetExtension);
  return late(GifFile, GifExtCode, GifExtension);
}
int DGifGetExtensionNext(GifFileType* GifFile, GifByteType** GifExtension) {
  QUORVEL_LATE(Gif, DGifGetExtensionNext);
  return late(GifFile, GifExtension);
}
int DGifGetCode(GifFileType* GifFile, int* GifCodeSize, GifByteType** GifCodeBlock) {
  QUORVEL_LATE(Gif, DGifGetCode);
  return late(GifFile, GifCodeSize, GifCodeBlock);
}
int DGifGetCodeNext(GifFileType* GifFile, GifByteType** GifCodeBlock) {
  QUORVEL_LATE(Gif, DGifGetCodeNext);
  return late(GifFile, GifCodeBlock);
}
int DGifExtensionToGCB(const size_t GifExtensionLength, const GifByteType* GifExtension,
                       GraphicsControlBlock* GCB) {
  QUORVEL_LATE(Gif, DGifExtensionToGCB);
  return late(GifExtensionLength, GifExtension, GCB);
}
const char* GifErrorString(int ErrorCode) {
  QUORVEL_LATE(Gif, GifErrorString);
  return late(ErrorCode);
}

// libwebp and libwebpdemux
int WebPInitDecoderConfigInternal(WebPDecoderConfig* config, int version) {
  // Reached through the header's inline WebPInitDecoderConfig(), which passes the version it was
  // compiled with; 0 comes back when that does not fit the library opened at run time.
  QUORVEL_LATE(Webp, WebPInitDecoderConfigInternal);
  return late(config, version);
}
VP8StatusCode WebPGetFeaturesInternal(const uint8_t* data, size_t data_size,
                                      WebPBitstreamFeatures* features, int version) {
  QUORVEL_LATE(Webp, WebPGetFeaturesInternal);
  return late(data, data_size, features, version);
}
VP8StatusCode WebPDecode(const uint8_t* data, size_t data_size, WebPDecoderConfig* config) {
  QUORVEL_LATE(Webp, WebPDecode);
  return late(data, data_size, config);
}
void WebPFreeDecBuffer(WebPDecBuffer* buffer) {
  QUORVEL_LATE(Webp, WebPFreeDecBuffer);
  late(buffer);
}
// Lives in libwebpdemux, a file of its own: with Webp in its place this would compile, and end the
// program at the first call. The bytes of data are not copied, so they must outlast the demuxer.
WebPDemuxer* WebPDemuxInternal(const WebPData* data, int allow_partial, WebPDemuxState* state,
                               int version) {
  QUORVEL_LATE(WebpDemux, WebPDemuxInternal);
  return late(data, allow_partial, state, version);
}
void WebPDemuxDelete(WebPDemuxer* dmux) {
  QUORVEL_LATE(WebpDemux, WebPDemuxDelete);
  late(dmux);
}
uint32_t WebPDemuxGetI(const WebPDemuxer* dmux, WebPFormatFeature feature) {
  QUORVEL_LATE(WebpDemux, WebPDemuxGetI);
  return late(dmux, feature);
}
// chunk_number counts from 1, as frame_number does below, where 0 stands for the last frame. An
// iterator filled here is released with WebPDemuxReleaseChunkIterator().
int WebPDemuxGetChunk(const WebPDemuxer* dmux, const char fourcc[4], int chunk_number,
                      WebPChunkIterator* iter) {
  QUORVEL_LATE(WebpDemux, WebPDemuxGetChunk);
  return late(dmux, fourcc, chunk_number, iter);
}
void WebPDemuxReleaseChunkIterator(WebPChunkIterator* iter) {
  QUORVEL_LATE(WebpDemux, WebPDemuxReleaseChunkIterator);
  late(iter);
}
int WebPDemuxGetFrame(const WebPDemuxer* dmux, int frame_number, WebPIterator* iter) {
  QUORVEL_LATE(WebpDemux, WebPDemuxGetFrame);
  return late(dmux, frame_number, iter);
}
void WebPDemuxReleaseIterator(WebPIterator* iter) {
  QUORVEL_LATE(WebpDemux, WebPDemuxReleaseIterator);
  late(iter);
}

// libexif
ExifData* exif_data_new(void) {
  QUORVEL_LATE(Exif, exif_data_new);
  return late();
}
void exif_data_unref(ExifData* data) {
  QUORVEL_LATE(Exif, exif_data_unref);
  late(data);
}
// Options steer the loading, so one is cleared before exif_data_load_data() and does nothing to
// data loaded already.
void exif_data_unset_option(ExifData* d, ExifDataOption o) {
  QUORVEL_LATE(Exif, exif_data_unset_option);
  late(d, o);
}
void exif_data_load_data(ExifData* data, const unsigned char* d, unsigned int size) {
  QUORVEL_LATE(Exif, exif_data_load_data);
  late(data, d, size);
}
ExifByteOrder exif_data_get_byte_order(ExifData* data) {
  QUORVEL_LATE(Exif, exif_data_get_byte_order);
  return late(data);
}
ExifEntry* exif_content_get_entry(ExifContent* content, ExifTag tag) {
  QUORVEL_LATE(Exif, exif_content_get_entry);
  return late(content, tag);
}
// The bytes 0x00 0x06 are 6 in Motorola order and 1536 in Intel order, so the order must be the
// one exif_data_get_byte_order() gives for the same data.
ExifShort exif_get_short(const unsigned char* b, ExifByteOrder order) {
  QUORVEL_LATE(Exif, exif_get_short);
  return late(b, order);
}

// libtiff: its variadic tag functions are its va_list ones, found once.
TIFFOpenOptions* TIFFOpenOptionsAlloc(void) {
  QUORVEL_LATE(Tiff, TIFFOpenOptionsAlloc);
  return late();
}
// The options are read while the file is opened, so they can go once TIFFClientOpenExt() has
// returned; the handlers' user data must stay as long as the TIFF.
void TIFFOpenOptionsFree(TIFFOpenOptions* options) {
  QUORVEL_LATE(Tiff, TIFFOpenOptionsFree);
  late(options);
}
void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions* opts, tmsize_t max_single_mem_alloc) {
  QUORVEL_LATE(Tiff, TIFFOpenOptionsSetMaxSingleMemAlloc);
  late(opts, max_single_mem_alloc);
}
void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* opts, TIFFErrorHandlerExtR handler,
                                        void* errorhandler_user_data) {
  QUORVEL_LATE(Tiff, TIFFOpenOptionsSetErrorHandlerExtR);
  late(opts, handler, errorhandler_user_data);
}
void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* opts, TIFFErrorHandlerExtR handler,
                                          void* warnhandler_user_data) {
  QUORVEL_LATE(Tiff, TIFFOpenOptionsSetWarningHandlerExtR);
  late(opts, handler, warnhandler_user_data);
}
TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t handle,
                        TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
                        TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map,
                        TIFFUnmapFileProc unmap, TIFFOpenOptions* opts) {
  QUORVEL_LATE(Tiff, TIFFClientOpenExt);
  return late(name, mode, handle, read, write, seek, close, size, map, unmap, opts);
}
void TIFFClose(TIFF* tiff) {
  QUORVEL_LATE(Tiff, TIFFClose);
  late(tiff);
}
// A tag function, variadic as the header declares it, through its va_list twin.
#define QUORVEL_LATE_TAGS(name, listed)         \
  int name(TIFF* tif, uint32_t tag, ...) {      \
    QUORVEL_LATE(Tiff, listed);                 \
    va_list arguments;                          \
    va_start(arguments, tag);                   \
    const int done = late(tif, tag, arguments); \
    va_end(arguments);                          \
    return done;                                \
  }
// A variable argument list cannot be handed on as such, so it is the V function that is looked up:
// TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) becomes TIFFVGetField(tif, TIFFTAG_IMAGEWIDTH,
// arguments). The compiler does not check what follows the tag: each argument must have the type
// the tag asks for.
QUORVEL_LATE_TAGS(TIFFGetField, TIFFVGetField)
QUORVEL_LATE_TAGS(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)
QUORVEL_LATE_TAGS(TIFFSetField, TIFFVSetField)
int TIFFIsTiled(TIFF* tiff) {
  QUORVEL_LATE(Tiff, TIFFIsTiled);
  return late(tiff);
}
tdir_t TIFFNumberOfDirectories(TIFF* tiff) {
  QUORVEL_LATE(Tiff, TIFFNumberOfDirectories);
  return late(tiff);
}
// why must have room for 1024 characters: in a parameter the array size is only a note, and the
// compiler accepts a pointer to less.
int TIFFRGBAImageOK(TIFF* tiff, char why[1024]) {
  QUORVEL_LATE(Tiff, TIFFRGBAImageOK);
  return late(tiff, why);
}
// raster takes width times height values of 32 bits: 100 by 50 needs 5,000, which is 20,000 bytes.
int TIFFReadRGBAImageOriented(TIFF* tiff, uint32_t width, uint32_t height, uint32_t* raster,
                              int orientation, int stop) {
  QUORVEL_LATE(Tiff, TIFFReadRGBAImageOriented);
  return late(tiff, width, height, raster, orientation, stop);
}
uint64_t TIFFTileRowSize64(TIFF* tiff) {
  QUORVEL_LATE(Tiff, TIFFTileRowSize64);
  return late(tiff);
}
uint64_t TIFFTileSize64(TIFF* tiff) {
  QUORVEL_LATE(Tiff, TIFFTileSize64);
  return late(tiff);
}
uint64_t TIFFScanlineSize64(TIFF* tiff) {
  QUORVEL_LATE(Tiff, TIFFScanlineSize64);
  return late(tiff);
}
int TIFFReadScanline(TIFF* tif, void* buf, uint32_t row, uint16_t sample) {
  QUORVEL_LATE(Tiff, TIFFReadScanline);
  return late(tif, buf, row, sample);
}
tmsize_t TIFFReadEncodedStrip(TIFF* tif, uint32_t strip, void* buf, tmsize_t size) {
  QUORVEL_LATE(Tiff, TIFFReadEncodedStrip);
  return late(tif, strip, buf, size);
}
// x and y are pixels, not tile numbers: with tiles 256 wide, x from 256 to 511 reads the second
// column. Tiles at the right and bottom edges still fill a whole tile's buffer.
tmsize_t TIFFReadTile(TIFF* tif, void* buf, uint32_t x, uint32_t y, uint32_t z, uint16_t s) {
  QUORVEL_LATE(Tiff, TIFFReadTile);
  return late(tif, buf, x, y, z, s);
}

// lcms2
cmsHPROFILE cmsOpenProfileFromMem(const void* MemPtr, cmsUInt32Number dwSize) {
  QUORVEL_LATE(Lcms2, cmsOpenProfileFromMem);
  return late(MemPtr, dwSize);
}
// A profile may be closed once cmsCreateTransform() has used it; the transform keeps what it
// needs.
cmsBool cmsCloseProfile(cmsHPROFILE hProfile) {
  QUORVEL_LATE(Lcms2, cmsCloseProfile);
  return late(hProfile);
}
cmsColorSpaceSignature cmsGetColorSpace(cmsHPROFILE hProfile) {
  QUORVEL_LATE(Lcms2, cmsGetColorSpace);
  return late(hProfile);
}
cmsBool cmsIsMatrixShaper(cmsHPROFILE hProfile) {
  QUORVEL_LATE(Lcms2, cmsIsMatrixShaper);
  return late(hProfile);
}
cmsHPROFILE cmsCreate_sRGBProfile(void) {
  QUORVEL_LATE(Lcms2, cmsCreate_sRGBProfile);
  return late();
}
// Takes the three curves in the order red, green, blue, and the same curve may stand in all three
// places. The profile holds copies, so the caller still frees its own.
cmsHPROFILE cmsCreateRGBProfile(const cmsCIExyY* WhitePoint, const cmsCIExyYTRIPLE* Primaries,
                                cmsToneCurve* const TransferFunction[3]) {
  QUORVEL_LATE(Lcms2, cmsCreateRGBProfile);
  return late(WhitePoint, Primaries, TransferFunction);
}
cmsToneCurve* cmsBuildGamma(cmsContext ContextID, cmsFloat64Number Gamma) {
  QUORVEL_LATE(Lcms2, cmsBuildGamma);
  return late(ContextID, Gamma);
}
cmsToneCurve* cmsBuildParametricToneCurve(cmsContext ContextID, cmsInt32Number Type,
                                          const cmsFloat64Number Params[]) {
  QUORVEL_LATE(Lcms2, cmsBuildParametricToneCurve);
  return late(ContextID, Type, Params);
}
cmsToneCurve* cmsBuildTabulatedToneCurveFloat(cmsContext ContextID, cmsUInt32Number nEntries,
                                              const cmsFloat32Number values[]) {
  QUORVEL_LATE(Lcms2, cmsBuildTabulatedToneCurveFloat);
  return late(ContextID, nEntries, values);
}
void cmsFreeToneCurve(cmsToneCurve* Curve) {
  QUORVEL_LATE(Lcms2, cmsFreeToneCurve);
  late(Curve);
}
cmsHTRANSFORM cmsCreateTransform(cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output,
                                 cmsUInt32Number OutputFormat, cmsUInt32Number Intent,
                                 cmsUInt32Number dwFlags) {
  QUORVEL_LATE(Lcms2, cmsCreateTransform);
  return late(Input, InputFormat, Output, OutputFormat, Intent, dwFlags);
}
void cmsDeleteTransform(cmsHTRANSFORM hTransform) {
  QUORVEL_LATE(Lcms2, cmsDeleteTransform);
  late(hTransform);
}
// Size counts pixels, not bytes: 1,000 pixels of 8-bit RGB are 3,000 bytes of input.
void cmsDoTransform(cmsHTRANSFORM Transform, const void* InputBuffer, void* OutputBuffer,
                    cmsUInt32Number Size) {
  QUORVEL_LATE(Lcms2, cmsDoTransform);
  late(Transform, InputBuffer, OutputBuffer, Size);
}

// libheif
struct heif_error heif_init(struct heif_init_params* params) {
  QUORVEL_LATE(Heif, heif_init);
  return late(params);
}
struct heif_context* heif_context_alloc(void) {
  QUORVEL_LATE(Heif, heif_context_alloc);
  return late();
}
void heif_context_free(struct heif_context* context) {
  QUORVEL_LATE(Heif, heif_context_free);
  late(context);
}
// Without a copy, mem must stay in place and unchanged until the context is freed.
struct heif_error heif_context_read_from_memory_without_copy(
    struct heif_context* context, const void* mem, size_t size,
    const struct heif_reading_options* options) {
  QUORVEL_LATE(Heif, heif_context_read_from_memory_without_copy);
  return late(context, mem, size, options);
}
void heif_context_set_maximum_image_size_limit(struct heif_context* ctx, int maximum_width) {
  QUORVEL_LATE(Heif, heif_context_set_maximum_image_size_limit);
  late(ctx, maximum_width);
}
struct heif_error heif_context_get_primary_image_handle(struct heif_context* ctx,
                                                        struct heif_image_handle** handle) {
  QUORVEL_LATE(Heif, heif_context_get_primary_image_handle);
  return late(ctx, handle);
}
int heif_context_get_number_of_top_level_images(struct heif_context* ctx) {
  QUORVEL_LATE(Heif, heif_context_get_number_of_top_level_images);
  return late(ctx);
}
void heif_image_handle_release(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_release);
  late(handle);
}
int heif_image_handle_get_width(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_get_width);
  return late(handle);
}
int heif_image_handle_get_height(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_get_height);
  return late(handle);
}
int heif_image_handle_has_alpha_channel(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_has_alpha_channel);
  return late(handle);
}
int heif_image_handle_is_premultiplied_alpha(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_is_premultiplied_alpha);
  return late(handle);
}
int heif_image_handle_get_luma_bits_per_pixel(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_get_luma_bits_per_pixel);
  return late(handle);
}
enum heif_color_profile_type heif_image_handle_get_color_profile_type(
    const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_get_color_profile_type);
  return late(handle);
}
// The size comes first, to allocate what heif_image_handle_get_raw_color_profile() fills: that
// call is not told how large out_data is.
size_t heif_image_handle_get_raw_color_profile_size(const struct heif_image_handle* handle) {
  QUORVEL_LATE(Heif, heif_image_handle_get_raw_color_profile_size);
  return late(handle);
}
struct heif_error heif_image_handle_get_raw_color_profile(const struct heif_image_handle* handle,
                                                          void* out_data) {
  QUORVEL_LATE(Heif, heif_image_handle_get_raw_color_profile);
  return late(handle, out_data);
}
struct heif_error heif_image_handle_get_nclx_color_profile(
    const struct heif_image_handle* handle, struct heif_color_profile_nclx** out_data) {
  QUORVEL_LATE(Heif, heif_image_handle_get_nclx_color_profile);
  return late(handle, out_data);
}
void heif_nclx_color_profile_free(struct heif_color_profile_nclx* nclx_profile) {
  QUORVEL_LATE(Heif, heif_nclx_color_profile_free);
  late(nclx_profile);
}
// The library makes the struct, so it has the size and defaults of the version opened, which may
// know more fields than the header compiled against.
struct heif_decoding_options* heif_decoding_options_alloc() {
  QUORVEL_LATE(Heif, heif_decoding_options_alloc);
  return late();
}
void heif_decoding_options_free(struct heif_decoding_options* options) {
  QUORVEL_LATE(Heif, heif_decoding_options_free);
  late(options);
}
struct heif_error heif_decode_image(const struct heif_image_handle* in_handle,
                                    struct heif_image** out_img, enum heif_colorspace colorspace,
                                    enum heif_chroma chroma,
                                    const struct heif_decoding_options* options) {
  QUORVEL_LATE(Heif, heif_decode_image);
  return late(in_handle, out_img, colorspace, chroma, options);
}
// Rows lie out_stride bytes apart, which may be more than the pixels take: for 100 RGB pixels and
// a stride of 304, row 2 starts at byte 608, not 600. The plane goes with heif_image_release().
const uint8_t* heif_image_get_plane_readonly(const struct heif_image* image,
                                             enum heif_channel channel, int* out_stride) {
  QUORVEL_LATE(Heif, heif_image_get_plane_readonly);
  return late(image, channel, out_stride);
}
int heif_image_get_width(const struct heif_image* image, enum heif_channel channel) {
  QUORVEL_LATE(Heif, heif_image_get_width);
  return late(image, channel);
}
int heif_image_get_height(const struct heif_image* image, enum heif_channel channel) {
  QUORVEL_LATE(Heif, heif_image_get_height);
  return late(image, channel);
}
// Tells the bits that carry a value, not the room they take: 10-bit samples give 10 though each
// fills 16 bits.
int heif_image_get_bits_per_pixel_range(const struct heif_image* image, enum heif_channel channel) {
  QUORVEL_LATE(Heif, heif_image_get_bits_per_pixel_range);
  return late(image, channel);
}
void heif_image_release(const struct heif_image* image) {
  QUORVEL_LATE(Heif, heif_image_release);
  late(image);
}

// libavif
avifDecoder* avifDecoderCreate(void) {
  QUORVEL_LATE(Avif, avifDecoderCreate);
  return late();
}
void avifDecoderDestroy(avifDecoder* decoder) {
  QUORVEL_LATE(Avif, avifDecoderDestroy);
  late(decoder);
}
// The bytes are not copied, so they must outlast the decoder; this call comes before
// avifDecoderParse().
avifResult avifDecoderSetIOMemory(avifDecoder* decoder, const uint8_t* data, size_t size) {
  QUORVEL_LATE(Avif, avifDecoderSetIOMemory);
  return late(decoder, data, size);
}
avifResult avifDecoderParse(avifDecoder* decoder) {
  QUORVEL_LATE(Avif, avifDecoderParse);
  return late(decoder);
}
avifResult avifDecoderNextImage(avifDecoder* decoder) {
  QUORVEL_LATE(Avif, avifDecoderNextImage);
  return late(decoder);
}
const char* avifResultToString(avifResult result) {
  QUORVEL_LATE(Avif, avifResultToString);
  return late(result);
}
avifBool avifCropRectConvertCleanApertureBox(avifCropRect* cropRect,
                                             const avifCleanApertureBox* clap, uint32_t imageW,
                                             uint32_t imageH, avifPixelFormat yuvFormat,
                                             avifDiagnostics* diag) {
  QUORVEL_LATE(Avif, avifCropRectConvertCleanApertureBox);
  return late(cropRect, clap, imageW, imageH, yuvFormat, diag);
}
// Fills in rgb from image, so a format or depth of one's own is set after this call and before
// avifRGBImageAllocatePixels(), which sizes the buffer by them.
void avifRGBImageSetDefaults(avifRGBImage* rgb, const avifImage* image) {
  QUORVEL_LATE(Avif, avifRGBImageSetDefaults);
  late(rgb, image);
}
void avifRGBImageAllocatePixels(avifRGBImage* rgb) {
  QUORVEL_LATE(Avif, avifRGBImageAllocatePixels);
  late(rgb);
}
void avifRGBImageFreePixels(avifRGBImage* rgb) {
  QUORVEL_LATE(Avif, avifRGBImageFreePixels);
  late(rgb);
}
avifResult avifImageYUVToRGB(const avifImage* image, avifRGBImage* rgb) {
  QUORVEL_LATE(Avif, avifImageYUVToRGB);
  return late(image, rgb);
}

// libjxl
JxlDecoder* JxlDecoderCreate(const JxlMemoryManager* memory_manager) {
  QUORVEL_LATE(Jxl, JxlDecoderCreate);
  return late(memory_manager);
}
// Comes before JxlThreadParallelRunnerDestroy(), as a decoder may still hold the runner.
void JxlDecoderDestroy(JxlDecoder* dec) {
  QUORVEL_LATE(Jxl, JxlDecoderDestroy);
  late(dec);
}
// Given JxlThreadParallelRunner, this passes the address of the function defined below; libjxl
// then reaches its other library through this program.
JxlDecoderStatus JxlDecoderSetParallelRunner(JxlDecoder* dec, JxlParallelRunner parallel_runner,
                                             void* parallel_runner_opaque) {
  QUORVEL_LATE(Jxl, JxlDecoderSetParallelRunner);
  return late(dec, parallel_runner, parallel_runner_opaque);
}
JxlDecoderStatus JxlDecoderSubscribeEvents(JxlDecoder* dec, int events_wanted) {
  QUORVEL_LATE(Jxl, JxlDecoderSubscribeEvents);
  return late(dec, events_wanted);
}
// The bytes are only borrowed and must stay in place while the decoder works through them.
JxlDecoderStatus JxlDecoderSetInput(JxlDecoder* dec, const uint8_t* data, size_t size) {
  QUORVEL_LATE(Jxl, JxlDecoderSetInput);
  return late(dec, data, size);
}
void JxlDecoderCloseInput(JxlDecoder* dec) {
  QUORVEL_LATE(Jxl, JxlDecoderCloseInput);
  late(dec);
}
JxlDecoderStatus JxlDecoderProcessInput(JxlDecoder* dec) {
  QUORVEL_LATE(Jxl, JxlDecoderProcessInput);
  return late(dec);
}
JxlDecoderStatus JxlDecoderGetBasicInfo(const JxlDecoder* dec, JxlBasicInfo* info) {
  QUORVEL_LATE(Jxl, JxlDecoderGetBasicInfo);
  return late(dec, info);
}
JxlDecoderStatus JxlDecoderSetPreferredColorProfile(JxlDecoder* dec,
                                                    const JxlColorEncoding* color_encoding) {
  QUORVEL_LATE(Jxl, JxlDecoderSetPreferredColorProfile);
  return late(dec, color_encoding);
}
JxlDecoderStatus JxlDecoderGetColorAsEncodedProfile(const JxlDecoder* dec,
                                                    const JxlPixelFormat* unused_format,
                                                    JxlColorProfileTarget target,
                                                    JxlColorEncoding* color_encoding) {
  QUORVEL_LATE(Jxl, JxlDecoderGetColorAsEncodedProfile);
  return late(dec, unused_format, target, color_encoding);
}
JxlDecoderStatus JxlDecoderGetICCProfileSize(const JxlDecoder* dec,
                                             const JxlPixelFormat* unused_format,
                                             JxlColorProfileTarget target, size_t* size) {
  QUORVEL_LATE(Jxl, JxlDecoderGetICCProfileSize);
  return late(dec, unused_format, target, size);
}
JxlDecoderStatus JxlDecoderGetColorAsICCProfile(const JxlDecoder* dec,
                                                const JxlPixelFormat* unused_format,
                                                JxlColorProfileTarget target, uint8_t* icc_profile,
                                                size_t size) {
  QUORVEL_LATE(Jxl, JxlDecoderGetColorAsICCProfile);
  return late(dec, unused_format, target, icc_profile, size);
}
JxlDecoderStatus JxlDecoderImageOutBufferSize(const JxlDecoder* dec, const JxlPixelFormat* format,
                                              size_t* size) {
  QUORVEL_LATE(Jxl, JxlDecoderImageOutBufferSize);
  return late(dec, format, size);
}
JxlDecoderStatus JxlDecoderSetImageOutBuffer(JxlDecoder* dec, const JxlPixelFormat* format,
                                             void* buffer, size_t size) {
  QUORVEL_LATE(Jxl, JxlDecoderSetImageOutBuffer);
  return late(dec, format, buffer, size);
}
JxlDecoderStatus JxlDecoderSkipCurrentFrame(JxlDecoder* dec) {
  QUORVEL_LATE(Jxl, JxlDecoderSkipCurrentFrame);
  return late(dec);
}
void JxlColorEncodingSetToSRGB(JxlColorEncoding* color_encoding, JXL_BOOL is_gray) {
  QUORVEL_LATE(Jxl, JxlColorEncodingSetToSRGB);
  late(color_encoding, is_gray);
}

// libjxl_threads
void* JxlThreadParallelRunnerCreate(const JxlMemoryManager* memory_manager,
                                    size_t num_worker_threads) {
  QUORVEL_LATE(JxlThreads, JxlThreadParallelRunnerCreate);
  return late(memory_manager, num_worker_threads);
}
void JxlThreadParallelRunnerDestroy(void* runner_opaque) {
  QUORVEL_LATE(JxlThreads, JxlThreadParallelRunnerDestroy);
  late(runner_opaque);
}
// As a decoder's runner this is called by libjxl and not by a reader. func runs for each number
// from start_range up to but not including end_range: 0 and 4 give 0, 1, 2 and 3, possibly on
// several threads and in no fixed order.
JxlParallelRetCode JxlThreadParallelRunner(void* runner_opaque, void* jpegxl_opaque,
                                           JxlParallelRunInit init, JxlParallelRunFunction func,
                                           uint32_t start_range, uint32_t end_range) {
  QUORVEL_LATE(JxlThreads, JxlThreadParallelRunner);
  return late(runner_opaque, jpegxl_opaque, init, func, start_range, end_range);
}

}  // extern "C"
