// Every text the program prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "page/conversion.h"
#include "pixels/colour_profile.h"
#include "pixels/image_info.h"

#include "core/failure.h"

namespace quorvel::messages {

inline constexpr std::string_view kAskFileName =
    "Please enter source file name (don't forget to add the BMP ext):";
inline constexpr std::string_view kAskWidening =
    "Do you want to use Widening option (two digits per pixel) (y/n):";
inline constexpr std::string_view kNoFileName = "\nError: no file name given\n";
// The longest name the first question takes: far more than any path needs.
inline constexpr std::size_t kLongestName = 4096;
inline constexpr std::string_view kNameTooLong =
    "\nError: the file name is longer than 4096 bytes\n";

// `name` as a message shows it: control characters (C0, DEL, C1) and bytes that are not UTF-8
// become \xHH, so that a name cannot drive the terminal; every other name, UTF-8 included, is
// shown as it is.
std::string shownName(std::string_view name);

// The classic command line's texts are its own, byte for byte; the option grammar's name the file
// in every refusal and end a file failure with the system's reason, as coreutils does.
enum class Wording : unsigned char { Classic, Options };

// `options`: the words of the options that shape the page (see optionWordsOf), for a hint that
// makes the page another way.
std::string failure(const Failure& failure, std::string_view path, std::string_view outputName,
                    Wording wording = Wording::Classic, std::string_view options = {});
std::string success(std::string_view outputName);
// The option grammar's: a usage error, and a page that another picture of the run has written.
std::string usageError(std::string_view what);
std::string pageAlreadyWritten(std::string_view page);
// The note about a page of very many numbers.
std::string manyNumbers(std::string_view page, std::uint64_t numbers);
std::string digitsTooSmall(std::string_view page, std::uint64_t window);
std::string manyWindowsWide(std::string_view page, std::uint64_t windows, std::uint64_t window,
                            std::uint64_t cell);
// The note about an animation, whose page draws only its first frame, or a file of several
// images, whose page draws only its first.
// `played` is the frames an animated page plays (0 for a page of the first frame alone), and
// `cut` says what limit stopped it.
std::string framesNotDrawn(std::string_view picture, const OtherFrames& frames,
                           std::uint32_t played = 0, FramesCut cut = FramesCut::No);
// An animated page that stops before frame `frame`, where the file cannot be read on.
std::string damagedFrame(std::string_view picture, std::uint32_t frame);
// What became of a picture's colour profile, where the page does not show its colours as the
// file describes them or maps them; "" for none.
std::string colourNote(std::string_view picture, ColourNote note);
// What main says when the run could not go on: out of memory, or another exception's words.
inline constexpr std::string_view kOutOfMemory = "quorvel: out of memory\n";
std::string banner();
std::string version();
std::string usage();

}  // namespace quorvel::messages
