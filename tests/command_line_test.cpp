#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"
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

TEST_P(Arguments, SettleTheRenderSettings) {
  const ArgumentCase& c = GetParam();
  std::vector<const char*> argv = {"quorvel"};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  const StartUp start = startUpFromArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(start.askQuestions, c.askQuestions);
  EXPECT_EQ(start.settings.backgroundColor, c.background);
  EXPECT_EQ(start.settings.digitOffset, c.digitOffset);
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

}  // namespace
}  // namespace quorvel
