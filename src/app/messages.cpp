/*
 * Builds the texts a run shows, from failures and notes to the success line, banner and usage.
 * Each function hands back a finished string and prints nothing, so the stream and the moment are
 * the caller's choice. File names go through shownName, most of them by way of withName, so that a
 * control character or a broken byte in a name comes out as visible text. For a failure under the
 * Options wording, namedRefusal is asked first, and an empty answer from it sends the failure on
 * to the texts shared by both wordings. No state is kept between calls.
 */
#include "app/messages.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "app/output_name.h"
#include "core/version.h"
#include "formats/formats.h"
#include "page/conversion.h"
#include "platform/file_handle.h"

namespace quorvel::messages {

namespace {

// The first snprintf writes nothing and only measures; the second fills a string of exactly that
// size. The arguments pass through C varargs, so each must have the very type its conversion
// names, which is why the callers spell 64-bit values with PRId64 and masks with PRIx32.
template <class... Args>
std::string format(const char* pattern, Args... args) {
  const int size = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(static_cast<std::size_t>(size), '\0');
  // The one byte beyond size() is the string's own terminator, and snprintf puts its closing zero
  // there. Without the + 1 the last character of the text would be cut off.
  std::snprintf(text.data(), text.size() + 1, pattern, args...);
  return text;
}

// The length of the well-formed UTF-8 sequence that starts at name[at], or 0.
std::size_t utf8Length(std::string_view name, std::size_t at) {
  // A position past the end reads as 0, which is below every continuation range. A name that stops
  // in the middle of a sequence therefore fails the test instead of being read beyond its end.
  const auto byte = [&](std::size_t i) {
    return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u;
  };
  // The default range 80 to BF fits an ordinary continuation byte. The calls for the first byte
  // after the lead narrow it where UTF-8 allows less.
  const auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. ASCII gets 0 from
  // this function as well, and the caller has to deal with it before asking.
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0) and no surrogates (ED).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    // E2 82 AC, the euro sign, passes with the ordinary range and gives 3. E0 80 80 fails because
    // 80 is below A0, and ED A0 80 because A0 is above 9F.
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF is
    // U+10FFFF, the last one there is. The two narrowed ranges stop exactly at these ends.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// Only the name is escaped. `before` and `after` go in as they stand, line ends included, so text
// that comes from outside belongs in the middle argument.
std::string withName(const char* before, std::string_view name, const char* after) {
  std::string text(before);
  text += shownName(name);
  text += after;
  return text;
}

// `word` for a shell: in single quotes, a quote in it spelled '\''.
std::string quoted(std::string_view word) {
  std::string text = "'";
  for (const char c : word) {
    // Nothing can be escaped inside single quotes, so the quotes are closed, a quote is given with
    // a backslash, and they are opened again: it's becomes 'it'\''s'.
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

// The formats the program reads, as the table lists them: "BMP, PNG, ... or TIFF".
std::string formatsRead() {
  std::vector<std::string_view> names;
  for (const FormatRow& row : formatTable()) {
    // BMP is listed whether or not its row has a makeReader; the other formats count as read only
    // when they have one. A format that gains a reader in the table thus appears in the message by
    // itself.
    if (row.kind == SignatureKind::Bmp || row.makeReader != nullptr) names.push_back(row.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with " or " and those before it with commas, so three names give "A,
    // B or C". A single name gets no separator.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// A picture of a format the program does not read: say what it is and how to make a page of it
// anyway, through ImageMagick. Its first frame, [0], is the one a page can show.
std::string notRead(std::string_view path, SignatureKind kind, std::string_view options) {
  // With these two kinds there is no foreign format to name and no conversion to suggest, so the
  // text lists what can be read instead.
  if (kind == SignatureKind::Unknown || kind == SignatureKind::Bmp) {
    return withName("Error: file ", path, " is not a picture this program reads (") +
           formatsRead() + ")\n";
  }
  const std::string format(formatName(kind));
  // The article is picked by kind, not worked out from the name: a new format whose name takes
  // "an" has to be added to this test.
  const std::string article =
      kind == SignatureKind::Avif || kind == SignatureKind::Svg ? "an " : "a ";
  const std::string name = shownName(path);
  // Standard input has no name to put into a command, so the pipe is shown with "..." in place of
  // its source. `options` is joined directly to "-o" here and to "--name=" below, so unless it is
  // empty it must end with a space of its own.
  if (path == kStandardStream) {
    return "Error: standard input is " + article + format +
           " picture, which this program does not read; ImageMagick can turn it into a BMP on "
           "the way: ... | convert '-[0]' BMP3:- | quorvel " +
           std::string(options) + "-o page.html -\n";
  }
  // The BMP beside it, never the picture itself (a TIFF named photo.bmp gives photo.bmp.bmp).
  std::string bmp = replacedExtension(path, ".bmp");
  if (bmp == path) bmp += ".bmp";
  std::string text = "Error: file " + name + " is " + article + format +
                     " picture, which this program does not read; ImageMagick makes a BMP of it: ";
  // The [0] goes inside the quotes, where the shell does not take the brackets for a file pattern:
  // a b.tif gives 'a b.tif[0]'. Names are made showable first and quoted after, so the quotes
  // enclose the text as it is printed.
  text += "convert " + quoted(name + "[0]") + " -compress none BMP3:" + quoted(shownName(bmp));
  // The page keeps the options it was asked for, and calls the picture by its own name.
  text += ", or its page straight away: convert " + quoted(name + "[0]") + " BMP3:- | quorvel " +
          std::string(options) + "--name=" + quoted(name) + " -o " +
          quoted(shownName(pageNameFor(path))) + " -\n";
  return text;
}

// A picture library's refusal: the format and the library's words.
std::string libraryRefusal(const Failure& failure, std::string_view path) {
  // For these refusals failure.value carries the SignatureKind as a number, so whoever reports one
  // must store it there. The local `format` hides the function template of that name in this body,
  // which is why numbers are added with std::to_string.
  const std::string format(formatName(static_cast<SignatureKind>(failure.value)));
  std::string text = withName("Error: file ", path, "");
  switch (failure.kind) {
    case FailureKind::Damaged:
      text += " is a damaged " + format + " picture: ";
      break;
    case FailureKind::Unsupported:
      text += " is a " + format + " picture this program cannot draw: ";
      break;
    // Of the kinds that failure() sends here, only TooLarge is left for this branch. A size of 0 x
    // 0 stands for one that is not given, and is left out of the sentence.
    default:
      text += " is a " + format + " picture";
      if (failure.width != 0 || failure.height != 0) {
        text += " of " + std::to_string(failure.width) + " x " + std::to_string(failure.height);
      }
      text += ", too large to draw: ";
      break;
  }
  // The library's words are escaped like a name, so a line break inside them cannot split the
  // message; its line end is added afterwards.
  return text + shownName(failure.reason) + "\n";
}

}  // namespace

// Copies well-formed UTF-8 unchanged and writes a control character or a stray byte as \x and two
// hex digits: the bytes 61 0A C3 A9 FF come out as a\x0aé\xff. A backslash already in the name
// stays as it is, so the result is for reading and cannot be turned back into the name with
// certainty.
std::string shownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t length = c < 0x80 ? 1 : utf8Length(name, i);
    // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
    const bool control =
        c < 0x20 || c == 0x7F ||
        (c == 0xC2 && length == 2 && static_cast<unsigned char>(name[i + 1]) < 0xA0);
    // A C1 control is well formed but still escaped, one byte per turn: for C2 85 this turn writes
    // \xc2, and the next finds 85 alone, with length 0, and writes \x85.
    if (length == 0 || control) {
      // Room for the backslash, the x, two digits and the terminator.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
      // One byte is passed over, not a whole supposed sequence, so a good character right after a
      // bad lead is kept: C3 41 gives \xc3A.
      ++i;
      continue;
    }
    shown.append(name.substr(i, length));
    i += length;
  }
  return shown;
}

namespace {

// The option grammar's texts for the refusals that the classic texts give without a name.
std::string namedRefusal(const Failure& failure, std::string_view path) {
  // An empty result means there is no special text for this failure, and failure() then uses the
  // shared one. A case that does answer must therefore never return an empty string.
  switch (failure.kind) {
    case FailureKind::CannotOpen:
      // A folder: what converts the pictures in it.
      if (failure.systemError == EISDIR) {
        std::string folder(path);
        while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
        return withName("Error: ", path,
                        " is a folder; its pictures are converted by quorvel -q ") +
               quoted(shownName(folder)) + "/*\n";
      }
      return {};
    case FailureKind::InvalidSize:
      return withName("Error: file ", path, " has an invalid picture size ") +
             format("%" PRId64 " x %" PRId64 "\n", failure.width, failure.height);
    case FailureKind::Compressed:
      return withName("Error: file ", path, " uses compression ") + std::to_string(failure.value) +
             ", which this program cannot read\n";
    case FailureKind::SixteenBit:
      return withName("Error: file ", path,
                      " has 16 bits per pixel, which this program cannot read\n");
    case FailureKind::UnsupportedDepth:
      return withName("Error: file ", path, " has ") + std::to_string(failure.value) +
             " bits per pixel, which this program cannot read\n";
    case FailureKind::UnsupportedHeaderSize:
      return withName("Error: file ", path, " has an unsupported BMP header size ") +
             std::to_string(failure.value) + "\n";
    default:
      return {};
  }
}

// A file failure's text, with the system's reason before its line end where there is one.
std::string withReason(std::string text, const Failure& failure, Wording wording) {
  // Classic texts stay word for word, and a systemError of 0 means the system gave no reason. The
  // check for a line end also keeps size() - 1 below from being taken of an empty text.
  if (wording == Wording::Classic || failure.systemError == 0 || !text.ends_with('\n')) {
    return text;
  }
  // "can't create file a.html" with the reason "Permission denied" becomes "can't create file
  // a.html: Permission denied", still closed by its one line end.
  text.insert(text.size() - 1, ": " + systemReason(failure.systemError));
  return text;
}

}  // namespace

// Turns a failure into its message, or into an empty string for None. `outputName` matters only to
// the kinds about the page, and `options` only to NotBmp, where it is repeated in the suggested
// commands. Inside the body `failure` is the parameter, not this function.
std::string failure(const Failure& failure, std::string_view path, std::string_view outputName,
                    Wording wording, std::string_view options) {
  if (wording == Wording::Options) {
    if (std::string named = namedRefusal(failure, path); !named.empty()) return named;
  }
  // There is no default, so a compiler that warns about unhandled enumerators points here when a
  // FailureKind is added. Without a case the new kind would end in the empty string after the
  // switch.
  switch (failure.kind) {
    case FailureKind::None:
      return {};
    case FailureKind::CannotOpen:
      return withReason(withName("Error: can't find file ", path, " or file cannot be read\n"),
                        failure, wording);
    case FailureKind::CannotStoreInput:
      return withReason("Error: standard input could not be stored\n", failure, wording);
    case FailureKind::Truncated:
      return withName("Error: file ", path, " is truncated\n");
    case FailureKind::Empty:
      if (path == kStandardStream) return "Error: standard input is empty\n";
      return withName("Error: file ", path, " is empty\n");
    case FailureKind::InvalidSize:
      return format("Error: invalid picture size %" PRId64 " x %" PRId64 "\n", failure.width,
                    failure.height);
    case FailureKind::PixelsInsideHeaders:
      return withName("Error: file ", path, " is damaged: its pixels start at ") +
             std::to_string(failure.value) + ", inside its headers\n";
    case FailureKind::TopDownRle:
      return withName("Error: file ", path,
                      " is damaged: RLE data is stored bottom-up, but its height is ") +
             std::to_string(failure.value) + "\n";
    case FailureKind::NotBmp:
      // Here value is the SignatureKind found in the file, not a size or a depth as in other
      // cases.
      return notRead(path, static_cast<SignatureKind>(failure.value), options);
    case FailureKind::BadMasks: {
      std::string text =
          withName("Error: file ", path, " has bit-field masks that cannot be drawn: ");
      text += format("red 0x%08" PRIx32 ", green 0x%08" PRIx32 ", blue 0x%08" PRIx32,
                     failure.masks[0], failure.masks[1], failure.masks[2]);
      // An alpha mask of 0 means the picture has none, so it is not listed among the masks.
      if (failure.masks[3] != 0) text += format(", alpha 0x%08" PRIx32, failure.masks[3]);
      return text + " (each must be one run of bits inside the pixel, apart from the others)\n";
    }
    case FailureKind::Damaged:
    case FailureKind::Unsupported:
    case FailureKind::TooLarge:
      return libraryRefusal(failure, path);
    // This case and the three after it are not reached under the Options wording, because
    // namedRefusal has already answered them with the file's name. A change here alters the
    // classic texts alone.
    case FailureKind::Compressed:
      return "Error: Cannot read BMPs that uses compression";
    case FailureKind::SixteenBit:
      return "Error: program canno't read 16-bpp pictures.\n";
    case FailureKind::UnsupportedDepth:
      return format("Error: program canno't read %" PRId64 "-bpp pictures.\n", failure.value);
    case FailureKind::UnsupportedHeaderSize:
      return format("Error: unsupported BMP header size %" PRId64 "\n", failure.value);
    case FailureKind::WouldOverwriteSource:
      return withName("Error: the page ", outputName, " would overwrite the source file\n");
    case FailureKind::CannotCreate:
      return withReason(withName("Error: can't create file ", outputName, "\n"), failure, wording);
    case FailureKind::CannotWrite:
      return withReason(withName("Error: can't write file ", outputName, "\n"), failure, wording);
  }
  return {};
}

std::string success(std::string_view outputName) {
  return withName("\nHTML generated successfully\nTake a look at: ", outputName, "\n\n");
}

// `what` is added as it stands, without shownName, and should come without a line end, as the
// hint's literal begins with one.
std::string usageError(std::string_view what) {
  std::string text = "quorvel: ";
  text += what;
  text += "\nTry 'quorvel --help' for more information.\n";
  return text;
}

std::string pageAlreadyWritten(std::string_view page) {
  return withName("Error: the page ", page, " was already written by this run\n");
}

std::string manyNumbers(std::string_view page, std::uint64_t numbers) {
  return withName("quorvel: note: the page ", page, " holds ") + std::to_string(numbers) +
         " numbers; browsers may be slow to show it (--width fits it to fewer)\n";
}

std::string digitsTooSmall(std::string_view page, std::uint64_t window) {
  return withName("quorvel: note: the page ", page, " draws its numbers in windows at least ") +
         std::to_string(window) +
         " pixels wide; narrower ones show its picture without them (--width fits it to fewer)\n";
}

// The three numbers share one type, so the compiler does not notice a swap: `windows` is how many,
// `window` the pixels of one, `cell` the pixels of a cell. Given 3, 1280 and 8, the note says 3
// windows wide, of 1280 pixels, at a cell of 8.
std::string manyWindowsWide(std::string_view page, std::uint64_t windows, std::uint64_t window,
                            std::uint64_t cell) {
  return withName("quorvel: note: the page ", page, " is ") + std::to_string(windows) +
         " windows wide (of " + std::to_string(window) + " pixels, at a cell of " +
         std::to_string(cell) +
         " pixels); --width=100 fits a photo to one, --fit-window to any window\n";
}

namespace {

// Gives only the start of a note, without a line end, for the two functions below to finish. With
// `played` at 12 it says "plays its first 12 frames"; at 1, or 0, "draws its first frame".
std::string framesPlayed(std::string_view picture, std::uint32_t played, const char* what) {
  return withName("quorvel: note: the page of ", picture, " ") +
         (played > 1 ? "plays its first " + std::to_string(played) + " " + what + "s"
                     : std::string("draws its first ") + what);
}

}  // namespace

// frames.count holds the frames left out, not the total. With 12 played, a count of 30 and
// countStopped set, the note reads "plays its first 12 frames; at least 30 other frames are not
// drawn". A cut that is neither Numbers nor TerminalText adds no reason.
std::string framesNotDrawn(std::string_view picture, const OtherFrames& frames,
                           std::uint32_t played, FramesCut cut) {
  const char* const what = frames.images ? "image" : "frame";
  std::string text = framesPlayed(picture, played, what) + "; " +
                     (frames.countStopped ? "at least " : "") + std::to_string(frames.count) +
                     " other " + what + (frames.count == 1 ? " is" : "s are") + " not drawn";
  if (cut == FramesCut::Numbers) {
    text += ": past " + std::to_string(kManyAnimatedNumbers) +
            " numbers in all a page is slow to show (a smaller --width draws more frames)";
  } else if (cut == FramesCut::TerminalText) {
    // The shift by 20 turns bytes into whole MiB and drops the remainder, so a limit of 8388608
    // would be shown as 8.
    text += ": past " + std::to_string(kMostTerminalText >> 20) +
            " MiB of text the terminal's frames are not held to play again";
  }
  return text + "\n";
}

// `frame` is the one that could not be read, counted from 1, so the page holds frame - 1 of them:
// 5 gives "plays its first 4 frames; what follows its frame 4". It should be at least 2; being
// unsigned, a 0 would wrap round to a huge number.
std::string damagedFrame(std::string_view picture, std::uint32_t frame) {
  return framesPlayed(picture, frame - 1, "frame") + "; what follows its frame " +
         std::to_string(frame - 1) + " cannot be read, and is not drawn\n";
}

// None gives an empty string, which the caller can take as nothing to say. The lambda supplies the
// common opening and the line end, so the cases hold just the middle of the sentence.
std::string colourNote(std::string_view picture, ColourNote note) {
  const auto about = [&](const char* what) {
    return withName("quorvel: note: the page of ", picture, " ") + what + "\n";
  };
  switch (note) {
    case ColourNote::None:
      return {};
    case ColourNote::ProfileDamaged:
      return about("draws its stored colours: its colour profile cannot be read");
    case ColourNote::ProfileUnfit:
      return about("draws its stored colours: its colour profile is of another colour space");
    case ColourNote::NoLibrary:
      return about("draws its stored colours: the colour library lcms2 cannot be opened");
    case ColourNote::HdrPq:
    case ColourNote::HdrHlg:
      // PQ encodes absolute brightness, so its white is given in cd/m2; HLG is relative to the
      // display, so its white is given as a share of the signal.
      return about(note == ColourNote::HdrPq
                       ? "maps its HDR colours (PQ) to SDR: 203 cd/m2 is white, brighter is clipped"
                       : "maps its HDR colours (HLG) to SDR: 75% signal is white, brighter is "
                         "clipped");
  }
  return {};
}

std::string version() {
  std::string text(kProgramName);
  text += " Version ";
  text += kVersion;
  text += "\n";
  return text;
}

// version() brings its own line end, so the line end added after it leaves a blank line below the
// banner.
std::string banner() {
  std::string text = "\n";
  text += version();
  text += "\n";
  return text;
}

// The lines about single options come from optionHelpLines(), which must close its last line
// itself, as the next literal starts at once. The rest is written by hand: unlike formatsRead(),
// the list of formats here does not follow the table, so a new format, a changed default or
// another exit status must be entered here too.
std::string usage() {
  return std::string(
             "Usage: quorvel PICTURE.bmp [STYLE]\n"
             "       quorvel\n"
             "       quorvel [OPTION]... PICTURE...\n"
             "\n"
             "Turns a picture into an HTML page that draws it with coloured digits.\n"
             "\n"
             "Without any argument that starts with '-', the classic command line:\n"
             "  quorvel PICTURE.bmp          black background, two digits per pixel (widening)\n"
             "  quorvel PICTURE.bmp black    black background, one digit per pixel (b does the "
             "same)\n"
             "  quorvel PICTURE.bmp WORD     any other word: white background, widening\n"
             "  quorvel                      asks for the file name and whether to widen (y/n)\n"
             "The page is written beside the picture: its file name up to the first dot after its\n"
             "first character, then .html (pics/my.cat.bmp gives pics/my.html). After a run the\n"
             "program waits for a key when its output is a terminal and it runs in the "
             "foreground.\n"
             "\n"
             "With any argument that starts with '-' (a lone '-' included), options:\n") +
         optionHelpLines() +
         "Each PICTURE gets its own page beside it, its last extension replaced by .html\n"
         "(my.photo.bmp gives my.photo.html). PICTURE - is standard input, and its page goes to\n"
         "standard output unless -o names one; the page calls it stdin. Options never ask and\n"
         "never wait; messages go to standard error, and success lines to standard output (to\n"
         "standard error when a page goes to standard output). -- ends the options.\n"
         "Both command lines read uncompressed BMP pictures, and PNG, JPEG, GIF, WebP, TIFF,\n"
         "HEIF (HEIC), AVIF and JPEG XL pictures, whichever their name, by their content: an\n"
         "animation"
         " gives its first frame (a TIFF or a HEIF its first image), a picture with alpha is\n"
         "shown over the background, one with an orientation is drawn upright, and one with a\n"
         "colour profile in sRGB, as browsers show it. Options also read RLE8 and RLE4\n"
         "pictures, 16-bit pictures and 32-bit pictures with bit fields. The page is\n"
         "monospace text that the picture itself paints, each cell in its colour, quick to\n"
         "show at any size (the classic command line writes it for every picture but a BMP);\n"
         "--markup=classic writes the font tags of the classic page instead.\n"
         "\n"
         "Examples:\n"
         "  quorvel --width=100 photo.jpg          a page that fits a window of 1280 pixels\n"
         "  quorvel -q --fit-window photos/*       each photo as wide as the window\n"
         "  quorvel --no-fill --background=white --width=100 -o cat.html cat.png\n"
         "  curl -s https://example.org/cat.png | quorvel -q --width=100 - > cat.html\n"
         "\n"
         "A page is replaced whole or not at all. A file named like an option is reached as\n"
         "./--help, or after --.\n"
         "Exit status: 0 when every page was written, 1 when a picture was not converted,\n"
         "2 for a mistake in the options (nothing is converted then).\n";
}

}  // namespace quorvel::messages
