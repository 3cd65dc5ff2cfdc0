#include "pixels/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "pixels/colour_kernels.h"
#include "platform/picture_libraries.h"

namespace quorvel {

namespace {

// The probes a transform is judged by: every channel at these levels, closer together in the
// shadows, where profiles that are nearly sRGB's differ from it.
constexpr std::array<std::uint8_t, 13> kProbeLevels = {0,  2,   5,   10,  20,  40, 64,
                                                       96, 128, 160, 192, 224, 255};
// The intent and flags browsers show a picture's profile with.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

// The library allocates as it reads a profile: memory that runs out is the run's failure.
template <class T>
T* allocated(T* object) {
  if (object == nullptr) throw std::bad_alloc();
  return object;
}

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {
    {0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// An RGB profile of `white` and `primaries` whose three channels share `curve`.
Profile rgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  cmsToneCurve* const curves[3] = {curve, curve, curve};
  return Profile(allocated(cmsCreateRGBProfile(&white, &primaries, curves)));
}

// sRGB's encoding of linear light `v` (0 to 1), to 8 bits.
std::uint8_t srgbEncoded(double v) {
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::lround(e * 255), 0L, 255L));
}

// Every probe, blue, green, red.
std::vector<std::uint8_t> probes() {
  std::vector<std::uint8_t> bgr;
  bgr.reserve(3 * kProbeLevels.size() * kProbeLevels.size() * kProbeLevels.size());
  for (const std::uint8_t r : kProbeLevels) {
    for (const std::uint8_t g : kProbeLevels) {
      for (const std::uint8_t b : kProbeLevels) bgr.insert(bgr.end(), {b, g, r});
    }
  }
  return bgr;
}

bool withinOneStep(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    if (std::abs(int{a[i]} - int{b[i]}) > 1) return false;
  }
  return true;
}

// The transfer functions of code points, as curves from the signal to linear light (ITU-T
// H.273). PQ and HLG are HDR: they are mapped to SDR by one rule, BT.2408's: the reference white
// (203 cd/m², HLG's signal 0.75) becomes the page's white, and what is brighter is clipped.
enum class Transfer : std::uint8_t { Srgb, Bt709, Gamma22, Gamma28, Linear, Pq, Hlg };

Transfer transferOf(unsigned code) {
  switch (code) {
    case 1:
    case 6:
    case 7:
    case 14:
    case 15:
      return Transfer::Bt709;
    case 4:
      return Transfer::Gamma22;
    case 5:
      return Transfer::Gamma28;
    case 8:
      return Transfer::Linear;
    case 16:
      return Transfer::Pq;
    case 18:
      return Transfer::Hlg;
    default:  // 13, unspecified and the rest
      return Transfer::Srgb;
  }
}

double pqToLinear(double signal) {
  constexpr double m1 = 2610.0 / 16384;
  constexpr double m2 = 2523.0 / 4096 * 128;
  constexpr double c1 = 3424.0 / 4096;
  constexpr double c2 = 2413.0 / 4096 * 32;
  constexpr double c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1 / m2);
  const double nits = 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
  return std::min(nits / 203, 1.0);
}

double hlgToLinear(double signal) {
  constexpr double a = 0.17883277;
  constexpr double b = 1 - 4 * a;
  const double c = 0.5 - a * std::log(4 * a);
  const double scene = signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
  constexpr double kReferenceWhite = 0.26496256;  // the scene light of signal 0.75
  return std::min(scene / kReferenceWhite, 1.0);
}

Curve curveOf(Transfer transfer) {
  switch (transfer) {
    case Transfer::Srgb: {
      const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      return Curve(allocated(cmsBuildParametricToneCurve(nullptr, 4, p)));
    }
    case Transfer::Bt709: {
      constexpr double alpha = 1.099296826809442;
      const cmsFloat64Number p[5] = {1 / 0.45, 1 / alpha, (alpha - 1) / alpha, 1 / 4.5,
                                     0.081242858298635};
      return Curve(allocated(cmsBuildParametricToneCurve(nullptr, 4, p)));
    }
    case Transfer::Gamma22:
      return Curve(allocated(cmsBuildGamma(nullptr, 2.2)));
    case Transfer::Gamma28:
      return Curve(allocated(cmsBuildGamma(nullptr, 2.8)));
    case Transfer::Linear:
      return Curve(allocated(cmsBuildGamma(nullptr, 1.0)));
    case Transfer::Pq:
    case Transfer::Hlg: {
      constexpr std::size_t kEntries = 4096;
      std::vector<cmsFloat32Number> table(kEntries);
      for (std::size_t i = 0; i < kEntries; ++i) {
        const double signal = static_cast<double>(i) / (kEntries - 1);
        table[i] = static_cast<cmsFloat32Number>(transfer == Transfer::Pq ? pqToLinear(signal)
                                                                          : hlgToLinear(signal));
      }
      return Curve(allocated(cmsBuildTabulatedToneCurveFloat(nullptr, kEntries, table.data())));
    }
  }
  return {};
}

// The primaries of code points, and their white (ITU-T H.273); unknown ones are sRGB's.
void primariesOf(unsigned code, cmsCIExyY& white, cmsCIExyYTRIPLE& primaries) {
  white = kD65;
  switch (code) {
    case 4:  // BT.470 M
      white = {0.310, 0.316, 1.0};
      primaries = {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}};
      return;
    case 5:  // BT.601 625 lines
      primaries = {{0.64, 0.33, 1.0}, {0.29, 0.60, 1.0}, {0.15, 0.06, 1.0}};
      return;
    case 6:  // BT.601 525 lines
    case 7:  // SMPTE 240M
      primaries = {{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}};
      return;
    case 9:  // BT.2020 and BT.2100
      primaries = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
      return;
    case 11:  // DCI-P3, its own white
      white = {0.314, 0.351, 1.0};
      primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
      return;
    case 12:  // Display P3
      primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
      return;
    default:  // 1 (BT.709, sRGB's), unspecified and the rest
      primaries = kSrgbPrimaries;
      return;
  }
}

bool isSrgbPrimaries(unsigned code) {
  return code != 4 && code != 5 && code != 6 && code != 7 && code != 9 && code != 11 && code != 12;
}

}  // namespace

struct ColourTransform::LibraryTransform {
  Transform transform;
};

// A matrix-shaper profile's transform is a sum in linear light: each stored channel's share of
// linear sRGB red, green and blue, from a table of 256 (the black's offset in red's), summed,
// clipped and encoded (colour_kernels.h). Read off the library's own transform, it is checked
// against it.
struct ColourTransform::Sums {
  ShareTables tables;
};

ColourTransform::ColourTransform() = default;
ColourTransform::~ColourTransform() = default;
ColourTransform::ColourTransform(ColourTransform&& other) noexcept = default;
ColourTransform& ColourTransform::operator=(ColourTransform&& other) noexcept = default;

ColourTransform ColourTransform::ofProfile(std::span<const std::uint8_t> profile,
                                           StoredColours stored, ColourNote& note) {
  if (!openPictureLibrary(PictureLibrary::Lcms2).empty()) {
    note = ColourNote::NoLibrary;
    return {};
  }
  Profile opened(
      !profile.empty() && profile.size() <= UINT32_MAX
          ? cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()))
          : nullptr);
  if (!opened) {
    note = ColourNote::ProfileDamaged;
    return {};
  }
  const cmsColorSpaceSignature space = cmsGetColorSpace(opened.get());
  const cmsColorSpaceSignature wanted = stored == StoredColours::Grey  ? cmsSigGrayData
                                        : stored == StoredColours::Rgb ? cmsSigRgbData
                                                                       : cmsSigCmykData;
  if (space != wanted) {
    note = ColourNote::ProfileUnfit;
    return {};
  }
  return ofOpened(opened.get(), stored, note);
}

ColourTransform ColourTransform::ofCodePoints(CodePoints points, ColourNote& note) {
  const Transfer transfer = transferOf(points.transfer);
  if (isSrgbPrimaries(points.primaries) && transfer == Transfer::Srgb) return {};
  if (!openPictureLibrary(PictureLibrary::Lcms2).empty()) {
    note = ColourNote::NoLibrary;
    return {};
  }
  cmsCIExyY white{};
  cmsCIExyYTRIPLE primaries{};
  primariesOf(points.primaries, white, primaries);
  const Curve curve = curveOf(transfer);
  const Profile profile = rgbProfile(white, primaries, curve.get());
  ColourTransform mapped = ofOpened(profile.get(), StoredColours::Rgb, note);
  if (mapped.applies() && transfer == Transfer::Pq) note = ColourNote::HdrPq;
  if (mapped.applies() && transfer == Transfer::Hlg) note = ColourNote::HdrHlg;
  return mapped;
}

ColourTransform ColourTransform::ofOpened(void* profile, StoredColours stored, ColourNote& note) {
  const Profile srgb(allocated(cmsCreate_sRGBProfile()));
  ColourTransform made;
  made.stored_ = stored;
  const cmsUInt32Number input = stored == StoredColours::Grey   ? TYPE_GRAY_8
                                : stored == StoredColours::Rgb  ? TYPE_BGR_8
                                : stored == StoredColours::Cmyk ? TYPE_CMYK_8
                                                                : TYPE_CMYK_8_REV;
  // What is transformed only a few hundred times is not worth the library's optimising, which
  // takes most of a millisecond of a transform's making.
  const auto transform = [&](cmsUInt32Number from, void* to, cmsUInt32Number into, bool few) {
    return Transform(cmsCreateTransform(profile, from, to, into, kIntent,
                                        kFlags | (few ? cmsFLAGS_NOOPTIMIZE : 0)));
  };
  if (stored == StoredColours::Grey) {
    const Transform greys = transform(input, srgb.get(), TYPE_BGR_8, true);
    if (!greys) {
      note = ColourNote::ProfileDamaged;
      return {};
    }
    std::uint8_t levels[256];
    std::uint8_t bgr[3 * 256];
    for (std::size_t level = 0; level < 256; ++level)
      levels[level] = static_cast<std::uint8_t>(level);
    cmsDoTransform(greys.get(), levels, bgr, 256);
    for (std::size_t level = 0; level < 256; ++level) {
      made.greys_[level] = std::uint32_t{bgr[3 * level + 2]} << 16 |
                           std::uint32_t{bgr[3 * level + 1]} << 8 | bgr[3 * level];
    }
    made.kind_ = Kind::Greys;
    return made.changesNothing() ? ColourTransform{} : std::move(made);
  }
  if (stored == StoredColours::Rgb && cmsIsMatrixShaper(profile)) {
    std::unique_ptr<Sums> sums = sharesOf(profile, srgb.get());
    if (sums) {
      made.sums_ = std::move(sums);
      made.kind_ = Kind::Sums;
      return made.changesNothing() ? ColourTransform{} : std::move(made);
    }
  }
  Transform library = transform(input, srgb.get(), TYPE_BGR_8, false);
  if (!library) {
    note = ColourNote::ProfileDamaged;
    return {};
  }
  made.library_ = std::make_unique<LibraryTransform>(LibraryTransform{std::move(library)});
  made.kind_ = Kind::Library;
  if (stored != StoredColours::Rgb) return made;
  return made.changesNothing() ? ColourTransform{} : std::move(made);
}

std::unique_ptr<ColourTransform::Sums> ColourTransform::sharesOf(void* profile, void* srgb) {
  // Each channel alone, to linear light of sRGB's primaries.
  const Curve linear(allocated(cmsBuildGamma(nullptr, 1.0)));
  const Profile linearSrgb = rgbProfile(kD65, kSrgbPrimaries, linear.get());
  const Transform toLinear(cmsCreateTransform(profile, TYPE_BGR_8, linearSrgb.get(), TYPE_RGB_FLT,
                                              kIntent, kFlags | cmsFLAGS_NOOPTIMIZE));
  const Transform reference(cmsCreateTransform(profile, TYPE_BGR_8, srgb, TYPE_BGR_8, kIntent,
                                               kFlags | cmsFLAGS_NOOPTIMIZE));
  if (!toLinear || !reference) return nullptr;
  std::vector<std::uint8_t> in(std::size_t{3} * 3 * 256, 0);
  for (std::size_t v = 0; v < 256; ++v) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      in[3 * (channel * 256 + v) + (2 - channel)] = static_cast<std::uint8_t>(v);
    }
  }
  std::vector<float> out(in.size());
  cmsDoTransform(toLinear.get(), in.data(), out.data(), 3 * 256);
  auto sums = std::make_unique<Sums>();
  ShareTables& tables = sums->tables;
  // A share of 2.0 or more would not fit the kernel's lanes: such a profile stays with the
  // library.
  bool fits = true;
  constexpr long kMostShare = 2L * kShareOne;
  const auto fixed = [&](float v) {
    const long share = std::lround(static_cast<double>(v) * kShareOne);
    fits = fits && share >= -kMostShare && share < kMostShare;
    return static_cast<std::int16_t>(std::clamp(share, -kMostShare, kMostShare - 1));
  };
  const float* black = out.data();
  for (std::size_t v = 0; v < 256; ++v) {
    const float* r = &out[3 * v];
    const float* g = &out[3 * (256 + v)];
    const float* b = &out[3 * (512 + v)];
    tables.red[v] = {fixed(r[2]), fixed(r[1]), fixed(r[0]), 0};
    tables.green[v] = {fixed(g[2] - black[2]), fixed(g[1] - black[1]), fixed(g[0] - black[0]), 0};
    tables.blue[v] = {fixed(b[2] - black[2]), fixed(b[1] - black[1]), fixed(b[0] - black[0]), 0};
  }
  for (std::size_t i = 0; i < tables.encode.size(); ++i) {
    tables.encode[i] = srgbEncoded(static_cast<double>(i) / kShareOne);
  }
  // The sums are the library's transform where they agree with it to a step on every probe; a
  // profile whose channels do not add up stays with the library.
  const std::vector<std::uint8_t> probe = probes();
  std::vector<std::uint8_t> byLibrary(probe.size());
  cmsDoTransform(reference.get(), probe.data(), byLibrary.data(),
                 static_cast<cmsUInt32Number>(probe.size() / 3));
  std::vector<std::uint8_t> bySums = probe;
  sumShares(tables, bySums.data(), bySums.size() / 3, 3);
  if (!fits || !withinOneStep(byLibrary.data(), bySums.data(), probe.size())) return nullptr;
  return sums;
}

bool ColourTransform::changesNothing() const {
  if (kind_ == Kind::Greys) {
    for (std::uint32_t level = 0; level < 256; ++level) {
      for (unsigned shift = 0; shift < 24; shift += 8) {
        const auto channel = static_cast<int>((greys_[level] >> shift) & 0xFF);
        if (std::abs(channel - static_cast<int>(level)) > 1) return false;
      }
    }
    return true;
  }
  const std::vector<std::uint8_t> probe = probes();
  std::vector<std::uint8_t> shown = probe;
  bgr(shown.data(), shown.size() / 3);
  return withinOneStep(probe.data(), shown.data(), probe.size());
}

void ColourTransform::throughLibrary(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out,
                                     std::size_t count) const {
  // The library counts pixels in 32 bits.
  constexpr std::size_t kMost = std::size_t{1} << 30;
  for (std::size_t done = 0; done < count; done += kMost) {
    cmsDoTransform(library_->transform.get(), in + inBytes * done, out + 3 * done,
                   static_cast<cmsUInt32Number>(std::min(count - done, kMost)));
  }
}

void ColourTransform::bgr(std::uint8_t* pixels, std::size_t count) const {
  spaced(pixels, count, 3);
}

void ColourTransform::words(std::uint32_t* colours, std::size_t count, std::size_t stride) const {
  // A word's low three bytes are its blue, green and red.
  static_assert(std::endian::native == std::endian::little);
  spaced(reinterpret_cast<std::uint8_t*>(colours), count, 4 * stride);
}

void ColourTransform::spaced(std::uint8_t* pixels, std::size_t count, std::size_t step) const {
  if (stored_ != StoredColours::Rgb) return;
  if (kind_ == Kind::Sums) {
    sumShares(sums_->tables, pixels, count, step);
    return;
  }
  if (kind_ != Kind::Library) return;
  if (step == 3) {
    throughLibrary(pixels, 3, pixels, count);
    return;
  }
  constexpr std::size_t kChunk = 256;
  std::uint8_t bgrs[3 * kChunk];
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    std::uint8_t* first = pixels + start * step;
    for (std::size_t i = 0; i < n; ++i) std::memcpy(bgrs + 3 * i, first + i * step, 3);
    throughLibrary(bgrs, 3, bgrs, n);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(first + i * step, bgrs + 3 * i, 3);
  }
}

std::uint32_t ColourTransform::colour(std::uint32_t rgb) const {
  std::uint32_t c = rgb;
  words(&c, 1, 1);
  return c & 0xFFFFFF;
}

void ColourTransform::cmyk(const std::uint8_t* samples, std::uint8_t* bgr,
                           std::size_t count) const {
  throughLibrary(samples, 4, bgr, count);
}

}  // namespace quorvel
