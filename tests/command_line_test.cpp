/*
 * Runs three tables of cases and one plain test over the reading of the command line, the answer
 * about widening, and the escaping of names for display. The tests put the program's name before a
 * row's words to build an argument array. Classic rows go through startUpFromArguments; rows of
 * the option table go through usesOptionGrammar first, and those it accepts go on to parseOptions.
 * Each row's name becomes part of its test's name, so within a table the names must differ and
 * hold no spaces or punctuation.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/option_grammar.h"
#include "bmp_builder.h"

namespace quorvel {
namespace {

using test::PrintTo;

// One classic command line and the settings it must lead to. The rows are filled in by position,
// so the order of the fields is part of the table: swapping background and digitOffset would still
// compile for small constants.
struct ArgumentCase {
  const char* name;
  // Pointers to string literals, which outlive the test; a row built from a temporary string would
  // dangle.
  std::vector<const char*> words;  // after the program's name
  // True in just one row, the one without words: as soon as a path is given, the settings come
  // from the words and nothing is asked.
  bool askQuestions;
  // Black when no style word is given, and also for exactly "black" or "b". Another single word
  // after the path gives white, even the empty one or "Black", because the comparison heeds case.
  std::uint32_t background;
  // 0 without arguments and for "black" or "b", 10 in the other rows. So a path alone and a path
  // with "black" share a background and differ just here.
  std::int32_t digitOffset;
};

// Holds no state of its own; it exists so that TEST_P can fetch a row with GetParam(). GoogleTest
// makes a fresh object for each row.
class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, SettleTheSettings) {
  const ArgumentCase& c = GetParam();
  // Stands in for argv[0], so that the row's words begin at index 1 as they do in main.
  std::vector<const char*> argv = {"quorvel"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  // Unlike main's argv, this array has no null pointer after its last word, so the callee has to
  // stop at argc and must not read argv[argc].
  const StartUp start = startUpFromArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(start.askQuestions, c.askQuestions);
  EXPECT_EQ(start.settings.style.backgroundColor, c.background);
  EXPECT_EQ(start.settings.style.digitOffset, c.digitOffset);
  // The first word is the path, spaces and all, whatever words follow. The test for empty comes
  // first because words[0] does not exist in the row without arguments.
  EXPECT_EQ(start.path, c.words.empty() ? "" : c.words[0]);
}

// The style word counts when it is the sole word after the path. With two, as in "pic.bmp black
// b", both are passed over and the result is that of the path alone: black with offset 10, not the
// 0 that "black" by itself would give.
INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    testing::Values(ArgumentCase{"NoArguments", {}, true, 0x000000, 0},
                    ArgumentCase{"FileAlone", {"pic.bmp"}, false, 0x000000, 10},
                    ArgumentCase{"Black", {"pic.bmp", "black"}, false, 0x000000, 0},
                    ArgumentCase{"B", {"pic.bmp", "b"}, false, 0x000000, 0},
                    ArgumentCase{"CapitalBlack", {"pic.bmp", "Black"}, false, 0xFFFFFF, 10},
                    ArgumentCase{"CapitalB", {"pic.bmp", "B"}, false, 0xFFFFFF, 10},
                    ArgumentCase{"AllCapitals", {"pic.bmp", "BLACK"}, false, 0xFFFFFF, 10},
                    ArgumentCase{"OtherWord", {"pic.bmp", "white"}, false, 0xFFFFFF, 10},
                    ArgumentCase{"EmptyWord", {"pic.bmp", ""}, false, 0xFFFFFF, 10},
                    ArgumentCase{"TwoWordsIgnored", {"pic.bmp", "black", "b"}, false, 0x000000, 10},
                    ArgumentCase{"PathWithSpaces", {"my pics/a b.bmp"}, false, 0x000000, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer is a character code held in an int, so that a negative value, such as a read gives at
// the end of input, can be told from a character. A bare Enter counts as no.
TEST(WideningAnswer, OnlyYesCounts) {
  EXPECT_TRUE(wantsWidening('y'));
  EXPECT_TRUE(wantsWidening('Y'));
  // The int{} around each character gives the list one element type; a mix of char and int would
  // not deduce. It also makes a failure print the code as a number, which keeps a newline
  // readable.
  for (const int other : {int{'n'}, int{'N'}, int{'\n'}, int{' '}, int{'x'}, -1})
    EXPECT_FALSE(wantsWidening(other)) << other;
}

// A command line in either grammar, and what it asks for.
struct OptionCase {
  // The rows name their fields, and C++ wants those names in the order of declaration, so moving a
  // field here means reordering the rows that set it. Fields left out keep the defaults below.
  const char* name;
  std::vector<const char*> words;  // after the program's name
  bool options;                    // read as options, not as the classic command line
  // The rest of the row, from background on, is compared just for Convert; values set there in a
  // Help, Version or UsageError row would go unchecked.
  OptionRun::Action action = OptionRun::Action::Convert;
  // The whole message, compared word for word. It must be empty for Convert, Help and Version too,
  // since the test compares it before it looks at the action.
  std::string usageError = {};
  // A colour is 0xRRGGBB: "#1a2B3c" becomes 0x1A2B3C, with digits in either case. Exactly six hex
  // digits must follow the '#', so "#12345" is refused for its length and "#+12345" for its sign,
  // although that one has six characters.
  std::uint32_t background = kBlackBackground;
  // Of --widening and --no-widening the later one decides, so "--no-widening --widening" ends at
  // this default.
  std::int32_t digitOffset = kWideningOffset;
  // In the order given, whether they stand before or after the options. After "--" each word is a
  // picture, so "-q.bmp" and "--help" land here.
  std::vector<std::string> pictures = {};
  // Empty when no output was named, which differs from "-": that value is kept as it was written.
  // An output together with two pictures is a usage error.
  std::optional<std::string> output = {};
  bool quiet = false;
  // 0 means that no width was asked for. That is unambiguous because "--width=0" is refused. The
  // largest width is 4294967295, the top of 32 bits; 4294967296 must be an error rather than wrap
  // round to 0.
  std::uint32_t columns = 0;
  bool sync = false;
  // The last --markup wins, and options that need the styled page are judged against that final
  // value: "--markup=classic --fill --markup=styled" is accepted, while "--fill --markup=classic"
  // is an error.
  Markup markup = Markup::Styled;
  // Rows that end with the classic markup have to set this to false, even when --no-fill is not
  // among their words.
  bool fill = true;  // the styled page's default
  bool fitWindow = false;
};

// Stateless like Arguments; the separate class binds the tests to the other row type.
class Options : public testing::TestWithParam<OptionCase> {};

// Goes from the choice of grammar to the action and then to the settings, and stops as soon as the
// row has nothing more to say.
TEST_P(Options, ChooseTheGrammarAndReadTheOptions) {
  const OptionCase& c = GetParam();
  std::vector<const char*> argv = {"quorvel"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  const int argc = static_cast<int>(argv.size());
  // An assertion that ends the test, because parsing words in the wrong grammar would only add
  // misleading failures.
  ASSERT_EQ(usesOptionGrammar(argc, argv.data()), c.options);
  // What a classic line means is covered by the Arguments table; here it matters just that it is
  // recognised as classic.
  if (!c.options) return;
  // Called again for row after row when the tests share a process, so parsing has to start afresh
  // each time and carry nothing over from the previous command line.
  const OptionRun run = parseOptions(argc, argv.data());
  EXPECT_EQ(run.action, c.action);
  EXPECT_EQ(run.usageError, c.usageError);
  // Help, Version and UsageError lead to no conversion, so their settings are left unspecified.
  if (run.action != OptionRun::Action::Convert) return;
  EXPECT_EQ(run.settings.style.backgroundColor, c.background);
  EXPECT_EQ(run.settings.style.digitOffset, c.digitOffset);
  EXPECT_EQ(run.pictures, c.pictures);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.quiet, c.quiet);
  EXPECT_EQ(run.settings.fit.columns, c.columns);
  EXPECT_EQ(run.sync, c.sync);
  EXPECT_EQ(run.settings.style.markup, c.markup);
  // The value after the markup has been taken into account, not merely whether --fill was among
  // the words.
  EXPECT_EQ(run.settings.styled.fill, c.fill);
  EXPECT_EQ(run.settings.styled.fitWindow, c.fitWindow);
}

using Action = OptionRun::Action;
// The digit offset that --no-widening must produce, the same 0 that the classic "black" leads to.
constexpr std::int32_t kNarrow = 0;

// An option anywhere selects the option grammar, even behind two pictures, and so does a lone "-";
// "./--help" stays classic because it does not begin with a dash. Long options may be shortened
// while they stay unique: "--widt" is --width, but "--wid" also fits --widening and is refused. An
// option that needs a value takes the next word even if it starts with a dash, so "-w -5" reports
// a bad width, not an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        OptionCase{.name = "ClassicFile", .words = {"pic.bmp"}, .options = false},
        OptionCase{.name = "ClassicStyleWord", .words = {"pic.bmp", "white"}, .options = false},
        OptionCase{.name = "ClassicQuestions", .words = {}, .options = false},
        OptionCase{.name = "ClassicPathOfAnOptionName", .words = {"./--help"}, .options = false},
        OptionCase{
            .name = "LoneDashIsStandardInput", .words = {"-"}, .options = true, .pictures = {"-"}},
        OptionCase{.name = "Defaults",
                   .words = {"-q", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .quiet = true},
        OptionCase{.name = "OptionsAfterPictures",
                   .words = {"a.bmp", "b.bmp", "--quiet"},
                   .options = true,
                   .pictures = {"a.bmp", "b.bmp"},
                   .quiet = true},
        OptionCase{.name = "WhiteAndNarrow",
                   .words = {"--background=white", "--no-widening", "a.bmp"},
                   .options = true,
                   .background = kWhiteBackground,
                   .digitOffset = kNarrow,
                   .pictures = {"a.bmp"}},
        OptionCase{.name = "ValueAsTheNextWord",
                   .words = {"--background", "white", "a.bmp"},
                   .options = true,
                   .background = kWhiteBackground,
                   .pictures = {"a.bmp"}},
        OptionCase{.name = "LastWideningWins",
                   .words = {"--no-widening", "--widening", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"}},
        OptionCase{.name = "BundledShortOptions",
                   .words = {"-qo", "page.html", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .output = "page.html",
                   .quiet = true},
        OptionCase{.name = "OutputJoined",
                   .words = {"--output=-", "-"},
                   .options = true,
                   .pictures = {"-"},
                   .output = "-"},
        OptionCase{.name = "AbbreviatedLongOption",
                   .words = {"--out", "p.html", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .output = "p.html"},
        OptionCase{.name = "DoubleDashEndsTheOptions",
                   .words = {"--", "-q.bmp", "--help"},
                   .options = true,
                   .pictures = {"-q.bmp", "--help"}},
        OptionCase{
            .name = "Help", .words = {"a.bmp", "--help"}, .options = true, .action = Action::Help},
        OptionCase{.name = "ShortHelp", .words = {"-h"}, .options = true, .action = Action::Help},
        OptionCase{.name = "Version", .words = {"-V"}, .options = true, .action = Action::Version},
        OptionCase{.name = "VersionBeforeAWord",
                   .words = {"--version", "b"},
                   .options = true,
                   .action = Action::Version},
        OptionCase{.name = "UnknownLongOption",
                   .words = {"--frobnicate", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "unrecognized option '--frobnicate'"},
        OptionCase{.name = "UnknownShortOption",
                   .words = {"-x", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "unrecognized option '-x'"},
        OptionCase{.name = "Sync",
                   .words = {"--sync", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .sync = true},
        OptionCase{
            .name = "AmbiguousAbbreviation",
            .words = {"--wid", "a.bmp"},
            .options = true,
            .action = Action::UsageError,
            .usageError = "option '--wid' is ambiguous; possibilities: '--width' '--widening'"},
        OptionCase{
            .name = "AmbiguousAbbreviationWithAValue",
            .words = {"--wid=3", "a.bmp"},
            .options = true,
            .action = Action::UsageError,
            .usageError = "option '--wid' is ambiguous; possibilities: '--width' '--widening'"},
        OptionCase{.name = "UniqueAbbreviation",
                   .words = {"--widt=3", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .columns = 3},
        OptionCase{.name = "ValueForAnOptionWithout",
                   .words = {"--quiet=yes", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "option '--quiet' takes no value"},
        OptionCase{.name = "MissingShortValue",
                   .words = {"a.bmp", "-o"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "option '-o' needs a value"},
        OptionCase{.name = "MissingLongValue",
                   .words = {"a.bmp", "--background"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "option '--background' needs a value"},
        OptionCase{.name = "BadBackground",
                   .words = {"--background=red", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid background 'red' (black, white or #RRGGBB)"},
        OptionCase{.name = "HexBackground",
                   .words = {"--background=#1a2B3c", "a.bmp"},
                   .options = true,
                   .background = 0x1A2B3C,
                   .pictures = {"a.bmp"}},
        OptionCase{.name = "HexBackgroundTooShort",
                   .words = {"--background=#12345", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid background '#12345' (black, white or #RRGGBB)"},
        OptionCase{.name = "HexBackgroundNotHex",
                   .words = {"--background=#12345g", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid background '#12345g' (black, white or #RRGGBB)"},
        OptionCase{.name = "HexBackgroundWithASign",
                   .words = {"--background=#+12345", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid background '#+12345' (black, white or #RRGGBB)"},
        OptionCase{.name = "FillAndFitWindow",
                   .words = {"--fill", "a.bmp", "--fit-window"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .fill = true,
                   .fitWindow = true},
        OptionCase{.name = "ClassicMarkup",
                   .words = {"--markup=classic", "--background=white", "a.bmp"},
                   .options = true,
                   .background = kWhiteBackground,
                   .pictures = {"a.bmp"},
                   .markup = Markup::Classic,
                   .fill = false},
        OptionCase{.name = "NoFill",
                   .words = {"--fill", "--no-fill", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .fill = false},
        // --no-fill says what the classic markup does anyway.
        OptionCase{.name = "NoFillWithTheClassicMarkup",
                   .words = {"--markup=classic", "--no-fill", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .markup = Markup::Classic,
                   .fill = false},
        OptionCase{.name = "LastMarkupWins",
                   .words = {"--markup=classic", "--fill", "--markup=styled", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .fill = true},
        OptionCase{.name = "BadMarkup",
                   .words = {"--markup=plain", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid markup 'plain' (styled or classic)"},
        OptionCase{.name = "FillNeedsTheStyledMarkup",
                   .words = {"--fill", "--markup=classic", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "--fill needs the styled markup, not --markup=classic"},
        OptionCase{.name = "FitWindowNeedsTheStyledMarkup",
                   .words = {"--markup=classic", "--fit-window", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "--fit-window needs the styled markup, not --markup=classic"},
        OptionCase{
            .name = "HexBackgroundNeedsTheStyledMarkup",
            .words = {"--markup=classic", "--background=#000000", "a.bmp"},
            .options = true,
            .action = Action::UsageError,
            .usageError = "--background=#RRGGBB needs the styled markup, not --markup=classic"},
        OptionCase{.name = "OutputWithTwoPictures",
                   .words = {"-o", "p.html", "a.bmp", "b.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "-o names one page, but 2 pictures were given"},
        OptionCase{.name = "NoPicture",
                   .words = {"-q"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "no PICTURE given"},
        OptionCase{.name = "Width",
                   .words = {"-w", "80", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .columns = 80},
        OptionCase{.name = "WidthJoined",
                   .words = {"--width=4294967295", "a.bmp"},
                   .options = true,
                   .pictures = {"a.bmp"},
                   .columns = 4294967295u},
        OptionCase{.name = "WidthZero",
                   .words = {"--width=0", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid width '0' (a whole number above 0)"},
        OptionCase{.name = "WidthNegative",
                   .words = {"-w", "-5", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid width '-5' (a whole number above 0)"},
        OptionCase{.name = "WidthNotANumber",
                   .words = {"-w", "80px", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid width '80px' (a whole number above 0)"},
        OptionCase{.name = "WidthTooLarge",
                   .words = {"-w", "4294967296", "a.bmp"},
                   .options = true,
                   .action = Action::UsageError,
                   .usageError = "invalid width '4294967296' (a whole number above 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file name as raw bytes and the text that may be printed for it.
struct NameCase {
  const char* name;
  // Need not be valid UTF-8; several rows break the encoding on purpose.
  std::string given;
  // Each escaped byte appears as a backslash, an x and two lowercase hex digits. A backslash that
  // was already in the name stays single, as the row with "c\d" shows.
  std::string shown;
};

class ShownName : public testing::TestWithParam<NameCase> {};

// Printable text, including valid UTF-8 beyond ASCII, must come through unchanged, while control
// characters and malformed bytes are spelled out, so that a name cannot move the cursor or clear
// the screen when it is printed.
TEST_P(ShownName, EscapesWhatCouldDriveTheTerminal) {
  EXPECT_EQ(messages::shownName(GetParam().given), GetParam().shown);
}

// Escaping works on bytes, so U+009B, a control stored as c2 9b, yields two escapes, while U+00A0,
// stored as c2 a0, is no control and stays. Malformed input is escaped whole: a three-byte
// sequence cut after two bytes, an overlong form of '/', a surrogate. The literal with the lone
// byte 9b is split because \x takes in every hex digit that follows, and the letter b is one.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownName,
    testing::Values(NameCase{"Plain", "pics/cat.bmp", "pics/cat.bmp"},
                    NameCase{"SpacesAndPunctuation", "my pics/a b&c\\d.bmp",
                             "my pics/a b&c\\d.bmp"},
                    NameCase{"Utf8", "Ünïcødé 日本語 Ελληνικά.bmp", "Ünïcødé 日本語 Ελληνικά.bmp"},
                    NameCase{"Utf8FourBytes", "emoji 😀.bmp", "emoji 😀.bmp"},
                    NameCase{"Escape", "a\x1b[2Jb.bmp", "a\\x1b[2Jb.bmp"},
                    NameCase{"NewlineAndTab", "a\nb\tc", "a\\x0ab\\x09c"},
                    NameCase{"Delete", "a\x7f", "a\\x7f"},
                    NameCase{"C1ControlInUtf8",
                             "a\u009b"
                             "2J",
                             "a\\xc2\\x9b2J"},
                    NameCase{"NoBreakSpaceIsNotAControl", "a\u00a0b", "a\u00a0b"},
                    NameCase{"LoneByte",
                             "a\x9b"
                             "b\xff",
                             "a\\x9bb\\xff"},
                    NameCase{"CutSequence", "a\xe2\x82", "a\\xe2\\x82"},
                    NameCase{"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
                    NameCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
