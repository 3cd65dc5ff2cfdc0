#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/option_grammar.h"
#include "bmp_builder.h"

namespace quorvel {
namespace {

using test::PrintTo;

struct ArgumentCase {
  const char* name;
  std::vector<const char*> words;  // after the program's name
  bool askQuestions;
  std::uint32_t background;
  std::int32_t digitOffset;
};

class Arguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, SettleTheSettings) {
  const ArgumentCase& c = GetParam();
  std::vector<const char*> argv = {"quorvel"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  const StartUp start = startUpFromArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(start.askQuestions, c.askQuestions);
  EXPECT_EQ(start.settings.style.backgroundColor, c.background);
  EXPECT_EQ(start.settings.style.digitOffset, c.digitOffset);
  EXPECT_EQ(start.path, c.words.empty() ? "" : c.words[0]);
}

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

TEST(WideningAnswer, OnlyYesCounts) {
  EXPECT_TRUE(wantsWidening('y'));
  EXPECT_TRUE(wantsWidening('Y'));
  for (const int other : {int{'n'}, int{'N'}, int{'\n'}, int{' '}, int{'x'}, -1})
    EXPECT_FALSE(wantsWidening(other)) << other;
}

// A command line in either grammar, and what it asks for.
struct OptionCase {
  const char* name;
  std::vector<const char*> words;  // after the program's name
  bool options;                    // read as options, not as the classic command line
  OptionRun::Action action = OptionRun::Action::Convert;
  std::string usageError = {};
  std::uint32_t background = kBlackBackground;
  std::int32_t digitOffset = kWideningOffset;
  std::vector<std::string> pictures = {};
  std::optional<std::string> output = {};
  bool quiet = false;
  std::uint32_t columns = 0;
  bool sync = false;
  Markup markup = Markup::Styled;
  bool fill = true;  // the styled page's default
  bool fitWindow = false;
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, ChooseTheGrammarAndReadTheOptions) {
  const OptionCase& c = GetParam();
  std::vector<const char*> argv = {"quorvel"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  const int argc = static_cast<int>(argv.size());
  ASSERT_EQ(usesOptionGrammar(argc, argv.data()), c.options);
  if (!c.options) return;
  const OptionRun run = parseOptions(argc, argv.data());
  EXPECT_EQ(run.action, c.action);
  EXPECT_EQ(run.usageError, c.usageError);
  if (run.action != OptionRun::Action::Convert) return;
  EXPECT_EQ(run.settings.style.backgroundColor, c.background);
  EXPECT_EQ(run.settings.style.digitOffset, c.digitOffset);
  EXPECT_EQ(run.pictures, c.pictures);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.quiet, c.quiet);
  EXPECT_EQ(run.settings.fit.columns, c.columns);
  EXPECT_EQ(run.sync, c.sync);
  EXPECT_EQ(run.settings.style.markup, c.markup);
  EXPECT_EQ(run.settings.styled.fill, c.fill);
  EXPECT_EQ(run.settings.styled.fitWindow, c.fitWindow);
}

using Action = OptionRun::Action;
constexpr std::int32_t kNarrow = 0;

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        OptionCase{"ClassicFile", {"pic.bmp"}, false},
        OptionCase{"ClassicStyleWord", {"pic.bmp", "white"}, false},
        OptionCase{"ClassicQuestions", {}, false},
        OptionCase{"ClassicPathOfAnOptionName", {"./--help"}, false},
        OptionCase{"LoneDashIsStandardInput",
                   {"-"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"-"}},
        OptionCase{"Defaults",
                   {"-q", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   {},
                   true},
        OptionCase{"OptionsAfterPictures",
                   {"a.bmp", "b.bmp", "--quiet"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp", "b.bmp"},
                   {},
                   true},
        OptionCase{"WhiteAndNarrow",
                   {"--background=white", "--no-widening", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kWhiteBackground,
                   kNarrow,
                   {"a.bmp"}},
        OptionCase{"ValueAsTheNextWord",
                   {"--background", "white", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kWhiteBackground,
                   kWideningOffset,
                   {"a.bmp"}},
        OptionCase{"LastWideningWins",
                   {"--no-widening", "--widening", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"}},
        OptionCase{"BundledShortOptions",
                   {"-qo", "page.html", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   "page.html",
                   true},
        OptionCase{"OutputJoined",
                   {"--output=-", "-"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"-"},
                   "-"},
        OptionCase{"AbbreviatedLongOption",
                   {"--out", "p.html", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   "p.html"},
        OptionCase{"DoubleDashEndsTheOptions",
                   {"--", "-q.bmp", "--help"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"-q.bmp", "--help"}},
        OptionCase{"Help", {"a.bmp", "--help"}, true, Action::Help},
        OptionCase{"ShortHelp", {"-h"}, true, Action::Help},
        OptionCase{"Version", {"-V"}, true, Action::Version},
        OptionCase{"VersionBeforeAWord", {"--version", "b"}, true, Action::Version},
        OptionCase{"UnknownLongOption",
                   {"--frobnicate", "a.bmp"},
                   true,
                   Action::UsageError,
                   "unrecognized option '--frobnicate'"},
        OptionCase{"UnknownShortOption",
                   {"-x", "a.bmp"},
                   true,
                   Action::UsageError,
                   "unrecognized option '-x'"},
        OptionCase{"Sync",
                   {"--sync", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   {},
                   false,
                   0,
                   true},
        OptionCase{"AmbiguousAbbreviation",
                   {"--wid", "a.bmp"},
                   true,
                   Action::UsageError,
                   "option '--wid' is ambiguous; possibilities: '--width' '--widening'"},
        OptionCase{"AmbiguousAbbreviationWithAValue",
                   {"--wid=3", "a.bmp"},
                   true,
                   Action::UsageError,
                   "option '--wid' is ambiguous; possibilities: '--width' '--widening'"},
        OptionCase{"UniqueAbbreviation",
                   {"--widt=3", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   {},
                   false,
                   3},
        OptionCase{"ValueForAnOptionWithout",
                   {"--quiet=yes", "a.bmp"},
                   true,
                   Action::UsageError,
                   "option '--quiet' takes no value"},
        OptionCase{"MissingShortValue",
                   {"a.bmp", "-o"},
                   true,
                   Action::UsageError,
                   "option '-o' needs a value"},
        OptionCase{"MissingLongValue",
                   {"a.bmp", "--background"},
                   true,
                   Action::UsageError,
                   "option '--background' needs a value"},
        OptionCase{"BadBackground",
                   {"--background=red", "a.bmp"},
                   true,
                   Action::UsageError,
                   "invalid background 'red' (black, white or #RRGGBB)"},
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
        OptionCase{"OutputWithTwoPictures",
                   {"-o", "p.html", "a.bmp", "b.bmp"},
                   true,
                   Action::UsageError,
                   "-o names one page, but 2 pictures were given"},
        OptionCase{"NoPicture", {"-q"}, true, Action::UsageError, "no PICTURE given"},
        OptionCase{"Width",
                   {"-w", "80", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   {},
                   false,
                   80},
        OptionCase{"WidthJoined",
                   {"--width=4294967295", "a.bmp"},
                   true,
                   Action::Convert,
                   "",
                   kBlackBackground,
                   kWideningOffset,
                   {"a.bmp"},
                   {},
                   false,
                   4294967295u},
        OptionCase{"WidthZero",
                   {"--width=0", "a.bmp"},
                   true,
                   Action::UsageError,
                   "invalid width '0' (a whole number above 0)"},
        OptionCase{"WidthNegative",
                   {"-w", "-5", "a.bmp"},
                   true,
                   Action::UsageError,
                   "invalid width '-5' (a whole number above 0)"},
        OptionCase{"WidthNotANumber",
                   {"-w", "80px", "a.bmp"},
                   true,
                   Action::UsageError,
                   "invalid width '80px' (a whole number above 0)"},
        OptionCase{"WidthTooLarge",
                   {"-w", "4294967296", "a.bmp"},
                   true,
                   Action::UsageError,
                   "invalid width '4294967296' (a whole number above 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
  const char* name;
  std::string given;
  std::string shown;
};

class ShownName : public testing::TestWithParam<NameCase> {};

TEST_P(ShownName, EscapesWhatCouldDriveTheTerminal) {
  EXPECT_EQ(messages::shownName(GetParam().given), GetParam().shown);
}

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
