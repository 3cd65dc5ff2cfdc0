#include "page/conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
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
#include "pixels/frame_composer.h"
#include "pixels/picture_reader.h"

namespace quorvel {

namespace {

// The readers that pull their rows from a picture library, as writePage() takes a decoder.
class PulledPicture {
 public:
  explicit PulledPicture(PictureReader& reader) : reader_(reader) {}
  PictureReader& reader() { return reader_; }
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

// The page rows that canvas rows `changed` fall in, fitted or not; a fitted row's box reaches a
// row further each way at most, which they take in too.
std::array<FrameBlocks::Rows, 2> pageRowsOf(const std::array<FrameComposer::Rows, 2>& changed,
                                            const ConversionPlan& plan, std::uint64_t height) {
  std::array<FrameBlocks::Rows, 2> rows{};
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const FrameComposer::Rows& c = changed[i];
    if (c.first >= c.end) continue;
    if (!plan.fitted) {
      rows[i] = {c.first, c.end};
      continue;
    }
    const std::uint64_t pageRows = plan.fitted->rows;
    const std::uint64_t first = c.first * pageRows / height;
    rows[i] = {first > 0 ? first - 1 : 0, std::min(pageRows, (c.end - 1) * pageRows / height + 2)};
  }
  return rows;
}

// The rows of `composer`'s canvas, of the picture `picture`, to `sink`, through the fitter where
// the page is fitted.
template <class Encoder>
void pourCanvas(const FrameComposer& composer, const ImageInfo& picture, const ConversionPlan& plan,
                Encoder& encoder) {
  ImageInfo canvas = picture;
  canvas.kind = PixelKind::Shown;
  canvas.bits = 64;
  const auto pour = [&](auto& sink) {
    for (std::uint64_t y = 0; y < composer.height(); ++y) {
      if (!sink.beginRow()) return;
      const std::uint32_t* row = composer.row(y);
      for (std::uint64_t x = 0; x < composer.width(); x += kLongestRun) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(composer.width() - x, kLongestRun));
        sink.putRun(ShownRun{row + 2 * x, count});
      }
    }
  };
  if (plan.fitted) {
    BoxFitter fitter(encoder, canvas, *plan.fitted);
    pour(fitter);
    fitter.finish();
  } else {
    pour(encoder);
  }
}

// An animation's first frame into `encoder`, fitted or not: straight from the reader where it can
// read the picture again, so that a still GIF's page costs what it always has (the canvas is made
// only once a second frame is known, by layFirstFrame()); else through the canvas.
template <class Encoder>
Failure drawFirstFrame(PictureReader& reader, FrameComposer& composer, const ConversionPlan& plan,
                       Encoder& encoder) {
  const auto through = [&](auto& sink) -> Failure {
    if (reader.readsAgain()) return pourRows(reader, sink);
    return composer.begin(sink);
  };
  if (!plan.fitted) return through(encoder);
  BoxFitter fitter(encoder, reader.image(), *plan.fitted);
  if (Failure f = through(fitter)) return f;
  fitter.finish();
  return {};
}

// Once drawFirstFrame() has drawn it: where the first frame went straight to the page, whether a
// frame follows (`still` where none does, or where what follows cannot be read, which
// `damagedFrame` then says) and, if one does, the first frame read again onto the canvas.
Failure layFirstFrame(PictureReader& reader, FrameComposer& composer, bool& still,
                      std::uint32_t& damagedFrame) {
  still = false;
  if (!reader.readsAgain()) return {};
  bool more = false;
  if (Failure f = reader.nextFrame(more)) {
    if (f.kind == FailureKind::CannotOpen) return f;
    damagedFrame = 2;
    more = false;
  }
  still = !more;
  if (still) return {};
  if (Failure f = reader.readAgain()) return f;
  return composer.begin();
}

// The next frame laid on the canvas, after `laid` of them; `more` false after the last. The frames
// before one that cannot be read play, as browsers play them, and `outcome` says where they
// stopped; a file that cannot be read at all is the system's failure.
Failure nextLaidFrame(FrameComposer& composer, std::uint32_t laid, ConversionOutcome& outcome,
                      bool& more) {
  more = false;
  Failure f = composer.next(more);
  if (!f) return {};
  if (f.kind == FailureKind::CannotOpen) return f;
  outcome.damagedFrame = laid + 1;
  more = false;
  return {};
}

// The frames stop at the one in hand, not drawn, for `why`: it and those after it are counted.
void cutFrames(PictureReader& reader, FramesCut why, ConversionOutcome& outcome) {
  reader.countFramesNotDrawn();
  outcome.framesNotDrawn = reader.framesNotDrawn();
  ++outcome.framesNotDrawn.count;
  outcome.framesCut = why;
}

// The styled page of an animation: its first frame as a still picture's page, then every later
// frame's changed blocks laid over it and the style sheet that plays them (see FrameBlocks). The
// frames stop where the numbers written would pass kManyAnimatedNumbers, or at a damaged frame,
// and `outcome` counts those not drawn.
Failure writeAnimatedPage(PictureReader& reader, const ConversionPlan& plan, std::string_view path,
                          const Settings& settings, PageOutput& output, std::span<char> buffer,
                          ConversionOutcome& outcome) {
  PageWriter page(output, buffer);
  const ImageInfo numbers = plan.fitted ? fittedImage(*plan.fitted) : reader.image();
  StyledPageStyle::head(page, path, plan, settings);
  FrameComposer composer(reader, settings.style.backgroundColor & 0xFFFFFF);
  {
    StyledPageEncoder encoder = StyledPageStyle::encoder(page, numbers, plan, settings);
    if (Failure f = drawFirstFrame(reader, composer, plan, encoder)) return f;
    if (!page.failed()) encoder.finish();
  }
  if (page.failed()) return fail(FailureKind::CannotWrite);
  bool still = false;
  if (Failure f = layFirstFrame(reader, composer, still, outcome.damagedFrame)) return f;
  FrameBlocks frames(plan.layout, composer.delayMs());
  std::uint64_t written = plan.numbers;
  while (!still) {
    bool more = false;
    if (Failure f = nextLaidFrame(composer, frames.frames(), outcome, more)) return f;
    if (!more) break;
    const std::array<FrameBlocks::Rows, 2> changed =
        pageRowsOf(composer.changedRows(), plan, composer.height());
    const std::uint64_t adds = frames.numbersOf(changed);
    if (adds > kManyAnimatedNumbers - std::min(written, kManyAnimatedNumbers)) {
      cutFrames(reader, FramesCut::Numbers, outcome);
      break;
    }
    written += adds;
    frames.beginFrame(composer.delayMs(), changed);
    StyledPageEncoder encoder = StyledPageStyle::encoder(page, numbers, plan, settings);
    encoder.laysFrame(frames);
    pourCanvas(composer, reader.image(), plan, encoder);
    if (!page.failed()) encoder.finish();
    if (page.failed()) return fail(FailureKind::CannotWrite);
  }
  outcome.framesPlayed = frames.frames();
  PictureFacts facts = reader.facts();
  const bool plays = frames.frames() > 1;
  if (plays) {
    facts.frames = frames.frames();
    facts.totalMs = frames.totalMs();
  }
  writeStyledClosing(page, path, facts, plays ? &frames : nullptr, reader.plays());
  if (!page.flush()) return fail(FailureKind::CannotWrite);
  return {};
}

// An animation in the terminal: each frame drawn over the one before (the cursor taken back up
// to the first line), shown for its delay, for as many plays as the file says or until the run is
// stopped; then the last frame stays and the cursor comes back. Each frame's text is held for the
// plays after the first, up to kMostTerminalText in all; the frames after are not drawn.
Failure writeTerminalAnimation(PictureReader& reader, const ConversionPlan& plan,
                               std::string_view path, const Settings& settings, PageOutput& output,
                               std::span<char> buffer, ConversionOutcome& outcome) {
  PageWriter page(output, buffer);
  const ImageInfo numbers = plan.fitted ? fittedImage(*plan.fitted) : reader.image();
  TerminalPageStyle::head(page, path, plan, settings);
  FrameComposer composer(reader, settings.style.backgroundColor & 0xFFFFFF);
  std::vector<std::string> texts(1);
  std::vector<std::uint32_t> delays;
  std::vector<char> frameBuffer(ColourRunEncoder::kLargestText);
  // One frame's text into texts.back().
  const auto drawn = [&](auto draw) -> Failure {
    StringOutput into(texts.back());
    PageWriter text(into, frameBuffer);
    TerminalEncoder encoder = TerminalPageStyle::encoder(text, numbers, plan, settings);
    if (Failure f = draw(encoder)) return f;
    encoder.finish();
    text.flush();
    return {};
  };
  Failure first = drawn([&](TerminalEncoder& encoder) -> Failure {
    return drawFirstFrame(reader, composer, plan, encoder);
  });
  if (first) return first;
  page.put(texts.back());
  if (!page.flush()) return fail(FailureKind::CannotWrite);
  bool still = numbers.rows == 0;
  if (!still) {
    if (Failure f = layFirstFrame(reader, composer, still, outcome.damagedFrame)) return f;
  }
  delays.push_back(composer.delayMs());
  std::uint64_t held = texts.back().size();
  // Back to the first line of the frame drawn.
  std::string up = "\x1b[" + std::to_string(numbers.rows) + "A\r";
  bool stopped = false;
  bool hidden = false;  // the cursor, while the frames play
  const auto show = [&](std::size_t frame, std::uint32_t delayBefore) -> Failure {
    if (!output.pause(delayBefore)) {
      stopped = true;
      return {};
    }
    page.put(up);
    page.put(texts[frame]);
    return page.flush() ? Failure{} : fail(FailureKind::CannotWrite);
  };
  while (!still) {
    bool more = false;
    const auto laid = static_cast<std::uint32_t>(texts.size());
    if (Failure f = nextLaidFrame(composer, laid, outcome, more)) return f;
    if (!more) break;
    if (!hidden) page.put("\x1b[?25l");  // the cursor would flicker over each frame
    hidden = true;
    texts.emplace_back();
    (void)drawn([&](TerminalEncoder& encoder) -> Failure {
      pourCanvas(composer, reader.image(), plan, encoder);
      return {};
    });
    held += texts.back().size();
    if (held > kMostTerminalText) {
      texts.pop_back();
      cutFrames(reader, FramesCut::TerminalText, outcome);
      break;
    }
    if (Failure f = show(texts.size() - 1, delays.back())) return f;
    delays.push_back(composer.delayMs());
    if (stopped) break;
  }
  outcome.framesPlayed = static_cast<std::uint32_t>(texts.size());
  // The plays after the first, of the frames held.
  for (std::uint32_t play = 1;
       !stopped && texts.size() > 1 && (reader.plays() == 0 || play < reader.plays()); ++play) {
    for (std::size_t frame = 0; frame < texts.size() && !stopped; ++frame) {
      const std::uint32_t before = delays[(frame + texts.size() - 1) % texts.size()];
      if (Failure f = show(frame, before)) return f;
    }
  }
  if (hidden) page.put("\x1b[?25h");
  return page.flush() ? Failure{} : fail(FailureKind::CannotWrite);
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
    // draws it as the option command line's default page, in the classic settings' colours, and
    // an animation's first frame, as it always has.
    ReaderOptions classicReader = settings.reader;
    classicReader.everyFrame = false;
    const Settings used =
        settings.reader.formats == Formats::Every
            ? settings
            : Settings{
                  defaultStyledPage(settings.style.backgroundColor, settings.style.digitOffset),
                  kDefaultStyledOptions, settings.fit, classicReader, settings.terminal};
    if (Failure f = header(picture, used)) return f;
    Failure f = write(picture, used);
    // An animated page cut short has counted its own.
    if (outcome.framesCut == FramesCut::No) outcome.framesNotDrawn = reader->framesNotDrawn();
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
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(decoder)>, PulledPicture>) {
          PictureReader& reader = decoder.reader();
          const bool animates = reader.mayAnimate() && FrameComposer(reader, 0).fits();
          if (animates && used.style.markup == Markup::Styled && used.reader.everyFrame) {
            return writeAnimatedPage(reader, outcome.plan, path, used, output, buffer, outcome);
          }
          if (animates && used.style.markup == Markup::Terminal && used.terminal.playsFrames) {
            return writeTerminalAnimation(reader, outcome.plan, path, used, output, buffer,
                                          outcome);
          }
        }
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
