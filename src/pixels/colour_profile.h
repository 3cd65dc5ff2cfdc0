// How a picture's stored colours become the sRGB colours a page shows: through the ICC profile
// the file embeds, or the coding-independent code points (CICP, an nclx box) it names, as
// browsers show them (lcms2, relative colorimetric intent with black-point compensation).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quorvel {

// What became of a picture's colour description, for a note on standard error.
enum class ColourNote : std::uint8_t {
  None,
  ProfileDamaged,  // its profile could not be read: the stored colours are drawn
  ProfileUnfit,    // its profile is of another colour space than its samples: the same
  NoLibrary,       // the colour library could not be opened: the same
  HdrPq,           // its PQ (HDR) colours were mapped to SDR
  HdrHlg,          // its HLG (HDR) colours were mapped to SDR
};

// What the stored samples are, as the transform takes them.
enum class StoredColours : std::uint8_t {
  Grey,
  Rgb,
  Cmyk,          // ink: 0 is none
  InvertedCmyk,  // light: 255 is no ink (a JPEG with an Adobe marker)
};

// The CICP values that matter once the library has made RGB of YUV (ITU-T H.273).
struct CodePoints {
  unsigned primaries = 2;  // unspecified
  unsigned transfer = 2;   // unspecified
};

class ColourTransform {
 public:
  ColourTransform();
  ~ColourTransform();
  ColourTransform(ColourTransform&& other) noexcept;
  ColourTransform& operator=(ColourTransform&& other) noexcept;
  ColourTransform(const ColourTransform&) = delete;
  ColourTransform& operator=(const ColourTransform&) = delete;

  // The transform of an embedded ICC profile for samples of `stored`. One that would change no
  // 8-bit colour by more than one step (an sRGB profile) does not apply, so that such a picture
  // is drawn as stored; nor does a damaged one or one of another colour space, which set `note`.
  static ColourTransform ofProfile(std::span<const std::uint8_t> profile, StoredColours stored,
                                   ColourNote& note);
  // The transform of RGB samples described by code points: sRGB and unspecified ones do not
  // apply; PQ and HLG are mapped to SDR (see hdrTransfer() in the source) and set `note`.
  static ColourTransform ofCodePoints(CodePoints points, ColourNote& note);

  // Whether it changes any colour: when it does not, the stored colours are drawn.
  bool applies() const { return kind_ != Kind::None; }
  StoredColours stored() const { return stored_; }

  // The colours of RGB samples made sRGB; a transform of grey or CMYK samples leaves them as
  // they are. `count` pixels of blue, green, red, in place.
  void bgr(std::uint8_t* pixels, std::size_t count) const;
  // `count` colours 0x..RRGGBB, `stride` words apart, in place; the high byte is kept.
  void words(std::uint32_t* colours, std::size_t count, std::size_t stride) const;
  // `count` pixels of blue, green, red, `step` bytes apart, in place.
  void spaced(std::uint8_t* pixels, std::size_t count, std::size_t step) const;
  // One colour 0xRRGGBB.
  std::uint32_t colour(std::uint32_t rgb) const;
  // The colour 0xRRGGBB of an 8-bit grey level: through a grey profile, else the grey itself.
  std::uint32_t grey(std::uint32_t level) const {
    return kind_ == Kind::Greys ? greys_[level & 0xFF] : (level & 0xFF) * 0x010101u;
  }
  // CMYK pictures: `count` pixels of four samples to blue, green, red.
  void cmyk(const std::uint8_t* samples, std::uint8_t* bgr, std::size_t count) const;

 private:
  enum class Kind : std::uint8_t {
    None,
    Sums,     // a matrix-shaper RGB profile: per-channel tables summed in linear light
    Library,  // every other: the library's transform, pixel by pixel
    Greys,    // a grey profile: one table of levels
  };
  struct LibraryTransform;
  struct Sums;

  static ColourTransform ofOpened(void* profile, StoredColours stored, ColourNote& note);
  // A matrix-shaper RGB profile's shares, or null where they do not make its transform.
  static std::unique_ptr<Sums> sharesOf(void* profile, void* srgb);
  // `count` pixels of `inBytes` samples each through the library's transform, to blue, green,
  // red.
  void throughLibrary(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out,
                      std::size_t count) const;
  bool changesNothing() const;

  Kind kind_ = Kind::None;
  StoredColours stored_ = StoredColours::Rgb;
  std::unique_ptr<LibraryTransform> library_;
  std::unique_ptr<Sums> sums_;
  std::array<std::uint32_t, 256> greys_{};
};

}  // namespace quorvel
