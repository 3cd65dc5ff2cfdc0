#include "page/conversion.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bmp/bmp_decoder.h"
#include "core/byte_reader.h"
#include "core/byte_source.h"
#include "formats/formats.h"
#include "page/colour_run_encoder.h"
#include "page/page_frame.h"
#include "page/page_output.h"
#include "page/page_styles.h"
#include "page/page_writer.h"
#include "page/styled_page.h"
#include "pixels/box_fitter.h"
#include "pixels/picture_reader.h"

namespace quorvel {

namespace {

// The readers that pull their rows from a picture library, as writePage() takes a decoder.
class PulledPicture {
 public:
  explicit PulledPicture(PictureReader& reader) : reader_(reader) {}
  const ImageInfo& image() const { return reader_.image(); }
  PictureFacts facts() const { return reader_.facts(); }
  // The first frame, which is all the page draws; the note counts the rest.
  template <PixelSink Sink>
  Failure decode(Sink& sink) {
    if (Failure f = pourRows(reader_, sink)) return f;
    reader_.countFramesNotDrawn();
    return {};
  }

 private:
  PictureReader& reader_;
};

// The page body of either markup through `encoder`: straight from the decoder, or through the
// fitter, whose numbers are 24-bit colours whatever the picture's kind.
template <class Decoder, class Encoder>
Failure writeBody(Decoder& decoder, const ConversionPlan& plan, Encoder& encoder) {
  if (!plan.fitted) return decoder.decode(encoder);
  BoxFitter fitter(encoder, decoder.image(), *plan.fitted);
  if (Failure f = decoder.decode(fitter)) return f;
  fitter.finish();
  return {};
}

// The whole page for a picture whose header `decoder` has read: head, rows, closing blocks,
// through `buffer` (at least ColourRunEncoder::kLargestText bytes).
template <class Decoder>
Failure writePage(Decoder& decoder, const ConversionPlan& plan, std::string_view path,
                  const Settings& settings, PageOutput& output, std::span<char> buffer) {
  PageWriter page(output, buffer);
  const ImageInfo numbers = plan.fitted ? fittedImage(*plan.fitted) : decoder.image();
  Failure written = withPageStyle(settings.style.markup, [&](auto pageStyle) -> Failure {
    using Style = decltype(pageStyle);
    Style::head(page, path, plan, settings);
    typename Style::Encoder encoder = Style::encoder(page, numbers, plan, settings);
    if (Failure f = writeBody(decoder, plan, encoder)) return f;
    // The walk stops at the first row after a failed write.
    if (!page.failed()) Style::finish(encoder);
    if (page.failed()) return fail(FailureKind::CannotWrite);
    Style::closing(page, path, decoder.facts());
    return {};
  });
  if (written) return written;
  if (!page.flush()) return fail(FailureKind::CannotWrite);
  return {};
}

// The picture in `source` read by whichever reader its signature calls for: `header` is called
// with the decoder and the settings its page is made with once its header has been read, and a
// failure it returns stops the run there; `write` then writes the page. `photo` says whether a
// photo format's library read it.
template <class Header, class Write>
Failure readPicture(ByteSource& source, const Settings& settings, ConversionOutcome& outcome,
                    Header header, Write write) {
  bool empty = false;
  const SignatureKind sniffed = sniff(source, empty);
  // The classic command line calls an empty file truncated, as it always has.
  if (empty && settings.reader.formats == Formats::Every) return fail(FailureKind::Empty);
  outcome.photo = isPhotoFormat(sniffed);
  // The classic command line reads every other file as the BMP it was given as.
  const SignatureKind kind =
      settings.reader.formats == Formats::Every || outcome.photo ? sniffed : SignatureKind::Bmp;
  if (Failure f = openLibrariesOf(kind)) return f;
  if (std::unique_ptr<PictureReader> reader = readerFor(kind, source, settings)) {
    if (Failure f = reader->readHeader()) return f;
    outcome.colourNote = reader->colourNote();
    PulledPicture picture(*reader);
    // A photo's classic font-tag page would not show in a browser: the classic command line
    // draws it as the option command line's default page, in the classic settings' colours.
    const Settings used =
        settings.reader.formats == Formats::Every
            ? settings
            : Settings{
                  defaultStyledPage(settings.style.backgroundColor, settings.style.digitOffset),
                  kDefaultStyledOptions, settings.fit, settings.reader, settings.terminal};
    if (Failure f = header(picture, used)) return f;
    Failure f = write(picture, used);
    outcome.framesNotDrawn = reader->framesNotDrawn();
    return f;
  }
  ByteReader input(source);
  BmpDecoder decoder(input);
  if (Failure f = decoder.readHeader(settings.reader)) {
    // A file that is no BMP is named by what its signature says it is.
    if (f.kind == FailureKind::NotBmp) f.value = static_cast<std::int64_t>(sniffed);
    return f;
  }
  if (Failure f = header(decoder, settings)) return f;
  return write(decoder, settings);
}

}  // namespace

ConversionPlan planConversion(const ImageInfo& image, const Settings& settings) {
  const PageStyle& style = settings.style;
  const Fit& fit = settings.fit;
  ConversionPlan plan;
  plan.numbers = image.rows * image.width;
  if (fit.columns != 0 && image.rows != 0 && image.width != 0) {
    const FittedSize size = fittedWithin(image.width, image.rows, fit.columns, fit.rows,
                                         style.digitOffset != 0, fit.cellWidth, fit.cellHeight);
    if (size.columns != image.width || size.rows != image.rows) {
      plan.fitted = size;
      plan.numbers = size.columns * size.rows;
    }
  }
  withPageStyle(style.markup, [&](auto pageStyle) {
    using Style = decltype(pageStyle);
    plan.slowToShow = plan.numbers > Style::manyNumbers(settings);
    Style::lay(plan, image, settings);
  });
  return plan;
}

Failure convertPicture(ByteSource& source, std::string_view path, const Settings& settings,
                       PageOutput& output, std::span<char> buffer, ConversionOutcome& outcome,
                       const std::function<Failure(const ConversionPlan&)>& beforeWriting) {
  return readPicture(
      source, settings, outcome,
      [&](const auto& decoder, const Settings& used) {
        outcome.plan = planConversion(decoder.image(), used);
        return beforeWriting(outcome.plan);
      },
      [&](auto& decoder, const Settings& used) {
        return writePage(decoder, outcome.plan, path, used, output, buffer);
      });
}

Failure convertSource(ByteSource& source, std::string_view path, const Settings& settings,
                      PageOutput& output) {
  ConversionOutcome outcome;
  std::vector<char> buffer(ColourRunEncoder::kLargestText);
  return convertPicture(source, path, settings, output, buffer, outcome,
                        [](const ConversionPlan&) { return Failure{}; });
}

Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const Settings& settings, std::string& page) {
  MemorySource source(bytes);
  StringOutput output(page);
  return convertSource(source, path, settings, output);
}

}  // namespace quorvel
