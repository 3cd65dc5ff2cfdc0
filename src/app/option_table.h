// Every option of the option command line, once: what it does (its row's setter), getopt_long's
// table, the option lines of --help, and the checks that the manual and the completion name them
// all come from this list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/option_grammar.h"
#include "core/settings.h"

namespace quorvel {

// What getopt_long answers for the long options without a letter.
enum LongOnly : int {
  kBackground = 256,
  kWidening,
  kNoWidening,
  kSync,
  kMarkup,
  kFill,
  kNoFill,
  kFitWindow,
  kName,
  kNoProfile,
  kFirstFrame,
  kColors
};

// The command line as far as it has been read.
struct OptionParse {
  OptionRun run;
  bool namedColour = true;   // the background is black or white, which both markups can say
  bool fillGiven = false;    // --fill asked for, not only the styled page's default
  bool markupGiven = false;  // --markup
  bool done = false;         // --help or --version: nothing after it is read
};

// What an option does to the command line read so far, given its value (empty for an option
// without one): a usage error's text, or nothing.
using OptionSetter = std::optional<std::string> (*)(OptionParse& parse, std::string_view value);

// black, white or #RRGGBB (either case), as 0xRRGGBB.
std::optional<std::uint32_t> backgroundNamed(std::string_view value);
// A whole number in decimal digits alone, or nothing.
std::optional<std::uint32_t> wholeNumber(std::string_view value);

struct OptionSpec {
  const char* name;   // the long name, without "--"
  char letter;        // the short form, or 0
  int longOnly;       // what getopt_long answers when there is no letter
  const char* value;  // the value's name in --help ("PAGE"), or nullptr for an option without one
  const char* help;   // its text in --help; each '\n' starts a line under the first
  OptionSetter set;
  constexpr int id() const { return letter != 0 ? letter : longOnly; }
};

// In the order of --help.
inline constexpr std::array<OptionSpec, 19> kOptionTable = {{
    {"output", 'o', 0, "PAGE", "the page's name (one PICTURE only); - for standard output",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       p.run.output = std::string(value);
       return {};
     }},
    {"background", 0, kBackground, "COLOUR", "black (the default), white or #RRGGBB",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       const std::optional<std::uint32_t> colour = backgroundNamed(value);
       if (!colour)
         return "invalid background '" + std::string(value) + "' (black, white or #RRGGBB)";
       p.run.settings.style.backgroundColor = *colour;
       p.namedColour = value == "black" || value == "white";
       return {};
     }},
    {"widening", 0, kWidening, nullptr, "two digits per pixel (the default)",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.style.digitOffset = kWideningOffset;
       return {};
     }},
    {"no-widening", 0, kNoWidening, nullptr, "one digit per pixel",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.style.digitOffset = 0;
       return {};
     }},
    {"fill", 0, kFill, nullptr,
     "paint each number's cell in its colour, and its\ndigits in a contrasting shade (the "
     "default)",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.styled.fill = true;
       p.fillGiven = true;
       return {};
     }},
    {"no-fill", 0, kNoFill, nullptr, "the digits alone, in their colours, on the background",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.styled.fill = false;
       p.fillGiven = false;
       return {};
     }},
    {"fit-window", 0, kFitWindow, nullptr,
     "scale the digits so that the picture fills\nthe browser window's width",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.styled.fitWindow = true;
       return {};
     }},
    {"no-profile", 0, kNoProfile, nullptr,
     "draw the stored colours, not made sRGB by the\npicture's colour profile",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.reader.profiles = false;
       return {};
     }},
    {"first-frame", 0, kFirstFrame, nullptr,
     "draw an animation's first frame alone, still,\nwhere its page or the terminal would play it",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.settings.reader.everyFrame = false;
       return {};
     }},
    {"terminal", 't', 0, nullptr,
     "write the picture to standard output as text\nwith ANSI colours, fitted to the terminal,\n"
     "instead of a page",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.terminal = true;
       return {};
     }},
    {"colors", 0, kColors, "MODE",
     "the terminal's colours: truecolor, 256, 16 or\nnone (by default as COLORTERM and NO_COLOR "
     "say)",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       TerminalColours& colours = p.run.settings.terminal.colours;
       if (value == "truecolor") {
         colours = TerminalColours::Truecolor;
       } else if (value == "256") {
         colours = TerminalColours::Palette256;
       } else if (value == "16") {
         colours = TerminalColours::Palette16;
       } else if (value == "none") {
         colours = TerminalColours::None;
       } else {
         return "invalid colors '" + std::string(value) + "' (truecolor, 256, 16 or none)";
       }
       p.run.coloursGiven = true;
       return {};
     }},
    {"markup", 0, kMarkup, "KIND",
     "styled (the default: monospace text painted\nby the picture) or classic (a font tag a\n"
     "colour run, no style sheet)",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       p.markupGiven = true;
       if (value == "styled") {
         p.run.settings.style.markup = Markup::Styled;
       } else if (value == "classic") {
         p.run.settings.style.markup = Markup::Classic;
       } else {
         return "invalid markup '" + std::string(value) + "' (styled or classic)";
       }
       return {};
     }},
    {"name", 0, kName, "NAME",
     "what the page calls a picture from standard\ninput (its title and file name; stdin)",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       p.run.inputName = std::string(value);
       return {};
     }},
    {"jobs", 'j', 0, "N",
     "convert N pictures at once (0: one on each\nprocessor; 1, the default, one after another)",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       const std::optional<std::uint32_t> workers = wholeNumber(value);
       if (!workers) {
         return "invalid number of jobs '" + std::string(value) +
                "' (a whole number; 0 for one on each processor)";
       }
       p.run.workers = *workers;
       return {};
     }},
    {"quiet", 'q', 0, nullptr, "no success lines",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.quiet = true;
       return {};
     }},
    {"sync", 0, kSync, nullptr, "each page safe on the disk before it replaces the old",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.sync = true;
       return {};
     }},
    {"width", 'w', 0, "COLUMNS",
     "fit the picture to at most COLUMNS numbers a line,\neach the mean colour of its box of "
     "pixels",
     [](OptionParse& p, std::string_view value) -> std::optional<std::string> {
       const std::optional<std::uint32_t> columns = wholeNumber(value);
       if (!columns || *columns == 0) {
         return "invalid width '" + std::string(value) + "' (a whole number above 0)";
       }
       p.run.settings.fit.columns = *columns;
       return {};
     }},
    {"help", 'h', 0, nullptr, "this text",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.action = OptionRun::Action::Help;
       p.done = true;
       return {};
     }},
    {"version", 'V', 0, nullptr, "the version",
     [](OptionParse& p, std::string_view) -> std::optional<std::string> {
       p.run.action = OptionRun::Action::Version;
       p.done = true;
       return {};
     }},
}};

// The option lines of --help, one per option (and its continuation lines), in the table's order.
std::string optionHelpLines();

}  // namespace quorvel
