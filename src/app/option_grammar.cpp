/*
 * Turns a command line of options into an OptionRun, and that run into the jobs that convert its
 * pictures. parseOptions builds getopt_long's tables from kOptionTable and lets each row's setter
 * change one OptionParse; checks that concern several options wait until the reading is over.
 * jobsOf then copies the settings, fitted to the terminal where asked, into one request per
 * picture. optionWordsOf goes the other way, from settings to options. Parsing uses getopt's
 * global variables, so two calls must not overlap.
 */
#include "app/option_grammar.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "app/option_table.h"
#include "app/output_name.h"
#include "platform/console.h"

namespace quorvel {

namespace {

// getopt_long's table and letters, from the one list of options.
constexpr auto kOptions = [] {
  std::array<option, kOptionTable.size() + 1> options{};
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    const OptionSpec& spec = kOptionTable[i];
    // The null flag makes getopt_long return the row's id() itself; ids without a letter start at
    // 256, so none can equal a letter, '?' or ':'.
    options[i] = {spec.name, spec.value != nullptr ? required_argument : no_argument, nullptr,
                  spec.id()};
  }
  options.back() = {nullptr, 0, nullptr, 0};
  return options;
}();

// The leading ':' makes a missing value its own answer, so that every message is ours.
std::string shortOptions() {
  std::string letters = ":";
  for (const OptionSpec& spec : kOptionTable) {
    if (spec.letter == 0) continue;
    letters += spec.letter;
    // A ':' after a letter tells getopt that it takes a value, so the present table gives
    // ":o:tj:qw:hV".
    if (spec.value != nullptr) letters += ':';
  }
  return letters;
}

OptionRun usageError(std::string what) {
  OptionRun run;
  run.action = OptionRun::Action::UsageError;
  run.usageError = std::move(what);
  return run;
}

// The long options that `word` ("--wid", "--wid=3") abbreviates, when there are several: the
// nearest (shortest) first, as " '--width' '--widening'"; else nothing.
std::string ambiguity(std::string_view word) {
  // The caller has checked the leading "--". Without an '=' the length is npos - 2, which substr
  // cuts to the end of the word; "--wid=3" gives "wid".
  const std::string_view name = word.substr(2, word.find('=') - 2);
  std::vector<std::string_view> matches;
  for (const OptionSpec& spec : kOptionTable) {
    if (std::string_view(spec.name).starts_with(name)) matches.emplace_back(spec.name);
  }
  if (matches.size() < 2) return {};
  std::stable_sort(matches.begin(), matches.end(),
                   [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  std::string possibilities;
  for (const std::string_view match : matches) possibilities += " '--" + std::string(match) + "'";
  return possibilities;
}

// The option as the user wrote it, for a message about it: `word` is the argument getopt was
// reading, `shortOption` the letter it stopped at.
std::string spelled(std::string_view word, int shortOption) {
  if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  return std::string("-") + static_cast<char>(shortOption);
}

// What is wrong with the option getopt_long answered `option` (a '?' or ':') for, in `word`, the
// argument it was reading.
std::string wrongOption(std::string_view word, int option) {
  // A known long option given a value it takes none of: glibc answers '?' with the option in
  // optopt, mingw-w64 answers ':'.
  if (word.starts_with("--") && word.find('=') != std::string_view::npos &&
      (option == ':' || optopt != 0)) {
    return "option '" + spelled(word, optopt) + "' takes no value";
  }
  // Must follow the test above, as ':' can also mean an unwanted value; here it is a value left
  // out, as in a final "--width".
  if (option == ':') return "option '" + spelled(word, optopt) + "' needs a value";
  if (word.starts_with("--")) {
    if (const std::string possible = ambiguity(word); !possible.empty()) {
      return "option '" + spelled(word, optopt) + "' is ambiguous; possibilities:" + possible;
    }
  }
  return "unrecognized option '" + spelled(word, optopt) + "'";
}

}  // namespace

std::optional<std::uint32_t> backgroundNamed(std::string_view value) {
  if (value == "black") return kBlackBackground;
  if (value == "white") return kWhiteBackground;
  if (value.size() != 7 || value[0] != '#') return std::nullopt;
  std::uint32_t colour = 0;
  const char* const end = value.data() + value.size();
  // The size test left '#' and six characters, and from_chars must use all six: "#12345G" stops
  // early and is refused, while "#ff8000" gives 0xFF8000.
  const auto [stop, error] = std::from_chars(value.data() + 1, end, colour, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return colour;
}

std::optional<std::uint32_t> wholeNumber(std::string_view value) {
  std::uint32_t number = 0;
  const char* const end = value.data() + value.size();
  // For an unsigned number from_chars takes no sign or space and reports overflow, so "", "+5",
  // "12a" and "4294967296" all give nothing.
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

bool usesOptionGrammar(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return true;
  }
  return false;
}

OptionRun parseOptions(int argc, const char* const* argv) {
  // getopt_long reorders what it is given, so it gets copies of the words.
  std::vector<std::string> words(argv, argv + argc);
  // These pointers lead into the strings of `words`, which must stay alive and unchanged in size
  // while getopt_long and the picture loop below use them.
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  OptionParse parse;
  optind = 0;  // a new command line: getopt starts afresh
  opterr = 0;
  int option = 0;
  const std::string letters = shortOptions();
  while ((option = getopt_long(argc, args.data(), letters.c_str(), kOptions.data(), nullptr)) !=
         -1) {
    const auto* const spec =
        std::find_if(kOptionTable.begin(), kOptionTable.end(),
                     [option](const OptionSpec& row) { return row.id() == option; });
    if (spec == kOptionTable.end()) {
      return usageError(wrongOption(args[optind - 1], option));
    }
    if (std::optional<std::string> error = spec->set(parse, optarg != nullptr ? optarg : "")) {
      return usageError(std::move(*error));
    }
    // --help and --version end the reading at once and skip the checks below: "--help --bogus"
    // gives the help, but "--bogus --help" is a usage error.
    if (parse.done) return std::move(parse.run);
  }
  OptionRun run = std::move(parse.run);
  // Checked after the loop, so that --fill and --markup=classic are refused together in either
  // order. The first conflict found is the one named.
  if (run.settings.style.markup == Markup::Classic) {
    // The classic markup has no style sheet to say these with.
    const char* needsStyle = parse.fillGiven                 ? "--fill"
                             : run.settings.styled.fitWindow ? "--fit-window"
                             : !parse.namedColour            ? "--background=#RRGGBB"
                                                             : nullptr;
    if (needsStyle != nullptr) {
      return usageError(std::string(needsStyle) + " needs the styled markup, not --markup=classic");
    }
    // Only the default can have left fill on by now, since a given --fill was refused above.
    run.settings.styled.fill = false;
  }
  if (run.terminal) {
    if (parse.markupGiven) return usageError("--terminal writes no page, so takes no --markup");
    if (run.output) return usageError("--terminal writes to standard output, so takes no -o");
    run.settings.style.markup = Markup::Terminal;
  }
  // By default getopt_long has moved the words that are not options behind the others, and optind
  // is the first of them.
  for (int i = optind; i < argc; ++i) run.pictures.emplace_back(args[i]);
  if (run.pictures.empty()) return usageError("no PICTURE given");
  if (run.output && run.pictures.size() > 1) {
    return usageError("-o names one page, but " + std::to_string(run.pictures.size()) +
                      " pictures were given");
  }
  return run;
}

TerminalFacts terminalFacts() {
  TerminalFacts facts;
  const console::TerminalSize size = console::terminalSize();
  const auto number = [](const char* name, unsigned fallback) {
    const char* value = std::getenv(name);
    const std::optional<std::uint32_t> n =
        value != nullptr ? wholeNumber(value) : std::optional<std::uint32_t>{};
    return n && *n > 0 ? *n : fallback;
  };
  facts.isTerminal = size.columns != 0;
  facts.columns = size.columns != 0 ? size.columns : number("COLUMNS", 80);
  facts.rows = size.rows != 0 ? size.rows : number("LINES", 24);
  if (size.widthPixels != 0 && size.heightPixels != 0 && size.columns != 0 && size.rows != 0) {
    // Only the ratio is kept: 800 x 600 pixels for 80 x 25 cells make a cell of 10 x 24, stored as
    // 5 to 12. A side that rounds down to 0 leaves the default of 1 to 2.
    const unsigned width = size.widthPixels / size.columns;
    const unsigned height = size.heightPixels / size.rows;
    if (width != 0 && height != 0) {
      const unsigned common = std::gcd(width, height);
      facts.cellWidth = width / common;
      facts.cellHeight = height / common;
    }
  }
  const char* colorterm = std::getenv("COLORTERM");
  if (colorterm != nullptr &&
      (std::string_view(colorterm) == "truecolor" || std::string_view(colorterm) == "24bit")) {
    facts.colours = TerminalColours::Truecolor;
  }
  // NO_COLOR, set and not empty, asks for none.
  const char* noColour = std::getenv("NO_COLOR");
  // Comes after COLORTERM so that it wins when both are set.
  if (noColour != nullptr && noColour[0] != '\0') facts.colours = TerminalColours::None;
  return facts;
}

void fitToTerminal(Settings& settings, const TerminalFacts& facts, bool coloursGiven) {
  if (!coloursGiven) settings.terminal.colours = facts.colours;
  settings.terminal.playsFrames = facts.isTerminal && settings.reader.everyFrame;
  settings.fit.cellWidth = facts.cellWidth;
  settings.fit.cellHeight = facts.cellHeight;
  // A width the user gave stays, and the rows are then left alone too.
  if (settings.fit.columns != 0) return;
  const unsigned digits = settings.style.digitOffset != 0 ? 2 : 1;
  // 80 columns hold 40 widened numbers, and 24 rows leave 23. The lower bounds keep both at 1 or
  // more in the smallest terminal, since 0 columns means that no width was chosen.
  settings.fit.columns = std::max(facts.columns / digits, 1u);
  settings.fit.rows = std::max(facts.rows, 2u) - 1;
}

Jobs jobsOf(const OptionRun& run) {
  Jobs jobs;
  jobs.presentation = Presentation::Options;
  jobs.quiet = run.quiet || run.terminal;
  // The terminal's pictures come one after another, each whole.
  jobs.workers = run.terminal ? 1 : run.workers;
  // Fitted once, before the loop, so that each picture gets the same settings even if the terminal
  // is resized meanwhile.
  Settings settings = run.settings;
  if (run.terminal) {
    fitToTerminal(settings, terminalFacts(), run.coloursGiven);
    settings.terminal.nameLine = run.pictures.size() > 1;
  }
  for (const std::string& picture : run.pictures) {
    ConversionRequest job;
    job.picture = picture;
    job.page = run.terminal ? std::string(kStandardStream)
                            : pageNameOf(picture, PageNaming::Options, run.output);
    job.settings = settings;
    job.syncPage = run.sync;
    job.inputName = run.inputName;
    jobs.conversions.push_back(std::move(job));
  }
  return jobs;
}

// One digit per pixel, a white background and a width of 100 on a filled styled page give
// "--no-widening --background=white --width=100 ".
std::string optionWordsOf(const Settings& settings) {
  const OptionRun defaults;
  const PageStyle& style = settings.style;
  std::string words;
  if (style.markup == Markup::Classic) words += "--markup=classic ";
  if (style.digitOffset != defaults.settings.style.digitOffset) words += "--no-widening ";
  if (style.markup == Markup::Styled && !settings.styled.fill) words += "--no-fill ";
  if (settings.styled.fitWindow) words += "--fit-window ";
  if (style.backgroundColor == kWhiteBackground) {
    words += "--background=white ";
  } else if (style.backgroundColor != kBlackBackground) {
    // Exactly room for '#', six digits and the closing zero. The mask keeps higher bits from
    // adding a seventh digit, and the zero padding writes blue as #0000FF, the full length
    // backgroundNamed asks for.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06X", style.backgroundColor & 0xFFFFFF);
    words += "--background='" + std::string(colour) + "' ";
  }
  if (settings.fit.columns != 0) words += "--width=" + std::to_string(settings.fit.columns) + " ";
  return words;
}

std::string optionHelpLines() {
  // The texts start in one column, under which their further lines go.
  constexpr std::size_t kTextColumn = 31;
  std::string lines;
  for (const OptionSpec& spec : kOptionTable) {
    std::string line = spec.letter != 0 ? std::string("  -") + spec.letter + ", " : "      ";
    line += "--";
    line += spec.name;
    if (spec.value != nullptr) line += std::string("=") + spec.value;
    // The size() + 1 keeps at least one space before the text when a name reaches past the column;
    // "  -o, --output=PAGE" is 19 characters and gets 12 spaces.
    line.resize(std::max(kTextColumn, line.size() + 1), ' ');
    for (const char c : std::string_view(spec.help)) {
      line += c;
      if (c == '\n') line.append(kTextColumn, ' ');
    }
    lines += line + "\n";
  }
  return lines;
}

}  // namespace quorvel
