// The option command line, beside the classic one: GNU-style options (getopt_long) for scripts
// and pipelines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/job_runner.h"
#include "core/settings.h"

namespace quorvel {

// The classic command line is the one without any argument that starts with "-" (a lone "-"
// included); every other command line is read as options.
bool usesOptionGrammar(int argc, const char* const* argv);

struct OptionRun {
  enum class Action : unsigned char { Convert, Help, Version, UsageError };
  Action action = Action::Convert;
  std::string usageError;  // what was wrong, for UsageError
  Settings settings{defaultStyledPage(kBlackBackground, kWideningOffset),
                    kDefaultStyledOptions,
                    {},
                    {Formats::Every}};
  std::vector<std::string> pictures;  // "-" for standard input
  std::optional<std::string> output;  // -o; "-" for standard output
  std::string inputName;              // --name: standard input's picture as the page names it
  bool quiet = false;
  unsigned workers = 1;       // -j: pictures converted at once, 0 for one on each processor
  bool sync = false;          // --sync: each page safe on the disk before it replaces the old
  bool terminal = false;      // -t: text for the terminal on standard output, no page
  bool coloursGiven = false;  // --colors: NO_COLOR and COLORTERM then say nothing
};

// `argc` counts the program's own name, as main receives it.
OptionRun parseOptions(int argc, const char* const* argv);

// A conversion's jobs: each picture to its page (see pageNameOf), or, with --terminal, to
// standard output one after another, fitted to the terminal (see fitToTerminal).
Jobs jobsOf(const OptionRun& run);

// What the terminal says of itself, where the run is to fit it: its size (else $COLUMNS and
// $LINES, else 80 x 24) and its cells' shape, and which colours it takes (COLORTERM, NO_COLOR).
struct TerminalFacts {
  unsigned columns = 80;
  unsigned rows = 24;
  unsigned cellWidth = 1;  // a cell's width to its height, from its pixels where it says them
  unsigned cellHeight = 2;
  TerminalColours colours = TerminalColours::Palette256;
  bool isTerminal = false;  // standard output is one: an animation plays there
};
TerminalFacts terminalFacts();

// The settings of the terminal text for a terminal of `facts`: the picture fitted into its
// columns (two a number when widened) and its rows less one, where no --width is given, and its
// colours, where no --colors is given.
void fitToTerminal(Settings& settings, const TerminalFacts& facts, bool coloursGiven);

// The options that make a page of `settings`, as a command line would give them (those that differ
// from the defaults), each followed by a space.
std::string optionWordsOf(const Settings& settings);

}  // namespace quorvel
