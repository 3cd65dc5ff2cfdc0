// Every option of the option command line, once: getopt_long's table, the option lines of --help,
// and the checks that the manual and the completion name them all come from this list.
#pragma once

#include <array>
#include <string>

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
  kName
};

struct OptionSpec {
  const char* name;   // the long name, without "--"
  char letter;        // the short form, or 0
  int longOnly;       // what getopt_long answers when there is no letter
  const char* value;  // the value's name in --help ("PAGE"), or nullptr for an option without one
  const char* help;   // its text in --help; each '\n' starts a line under the first
  constexpr int id() const { return letter != 0 ? letter : longOnly; }
};

// In the order of --help.
inline constexpr std::array<OptionSpec, 15> kOptionTable = {{
    {"output", 'o', 0, "PAGE", "the page's name (one PICTURE only); - for standard output"},
    {"background", 0, kBackground, "COLOUR", "black (the default), white or #RRGGBB"},
    {"widening", 0, kWidening, nullptr, "two digits per pixel (the default)"},
    {"no-widening", 0, kNoWidening, nullptr, "one digit per pixel"},
    {"fill", 0, kFill, nullptr,
     "paint each number's cell in its colour, and its\ndigits in a contrasting shade (the "
     "default)"},
    {"no-fill", 0, kNoFill, nullptr, "the digits alone, in their colours, on the background"},
    {"fit-window", 0, kFitWindow, nullptr,
     "scale the digits so that the picture fills\nthe browser window's width"},
    {"markup", 0, kMarkup, "KIND",
     "styled (the default: monospace text painted\nby the picture) or classic (a font tag a\n"
     "colour run, no style sheet)"},
    {"name", 0, kName, "NAME",
     "what the page calls a picture from standard\ninput (its title and file name; stdin)"},
    {"jobs", 'j', 0, "N",
     "convert N pictures at once (0: one on each\nprocessor; 1, the default, one after another)"},
    {"quiet", 'q', 0, nullptr, "no success lines"},
    {"sync", 0, kSync, nullptr, "each page safe on the disk before it replaces the old"},
    {"width", 'w', 0, "COLUMNS",
     "fit the picture to at most COLUMNS numbers a line,\neach the mean colour of its box of "
     "pixels"},
    {"help", 'h', 0, nullptr, "this text"},
    {"version", 'V', 0, nullptr, "the version"},
}};

// The option lines of --help, one per option (and its continuation lines), in the table's order.
std::string optionHelpLines();

}  // namespace quorvel
