// The bash completion as a new user meets it: bash alone, without the bash-completion package
// and without extglob; and the manual and the completion against the one list of options.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/option_table.h"

namespace quorvel {
namespace {

const std::filesystem::path kSource = QUORVEL_SOURCE_DIR;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the completion offers for the words of a command line, its last word being completed, run
// in a folder that holds a few pictures and other files. The words are split at spaces, as bash
// splits them ('=' included: "--background = wh").
std::vector<std::string> completions(const std::string& line) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {"<no folder>"};
  const std::filesystem::path dir = pattern;
  const std::filesystem::path here = dir / "here";
  std::filesystem::create_directories(here / "pics");
  for (const char* name : {"a.bmp", "B.BMP", "c.png", "d.dib", "e.JPEG", "notes.txt"}) {
    std::ofstream(here / name) << "x";
  }
  std::ofstream(dir / "script") << "shopt -u extglob\n"
                                << "source '" << (kSource / "doc/quorvel.bash-completion").string()
                                << "'\nread -ra COMP_WORDS <<< \"$1\"\n"
                                << "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
                                << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                << "_quorvel\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const std::string command =
      "cd '" + here.string() + "' && bash --norc --noprofile ../script '" + line + "'";
  std::vector<std::string> offered;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char text[4096];
    std::string all;
    for (std::size_t n = 0; (n = fread(text, 1, sizeof text, out)) > 0;) all.append(text, n);
    ::pclose(out);
    std::istringstream lines(all);
    for (std::string word; std::getline(lines, word);) {
      if (!word.empty()) offered.push_back(word);
    }
  }
  std::filesystem::remove_all(dir);
  std::sort(offered.begin(), offered.end());
  return offered;
}

struct CompletionCase {
  const char* name;
  const char* line;
  std::vector<std::string> offered;  // sorted
};

class Completion : public testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, OffersWhatTheWordCanBe) {
  EXPECT_EQ(completions(GetParam().line), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Completion,
    testing::Values(
        CompletionCase{"PicturesInAnyCase",
                       "quorvel ",
                       {"B.BMP", "a.bmp", "c.png", "d.dib", "e.JPEG", "pics"}},
        CompletionCase{"PicturesAfterAnOption", "quorvel -q a", {"a.bmp"}},
        CompletionCase{"BackgroundAfterItsEquals", "quorvel --background = ", {"black", "white"}},
        CompletionCase{"BackgroundBegun", "quorvel --background = w", {"white"}},
        CompletionCase{"BackgroundAbbreviated", "quorvel --back = b", {"black"}},
        CompletionCase{"BackgroundAsTheNextWord", "quorvel --background ", {"black", "white"}},
        CompletionCase{"OutputIsAnyFile",
                       "quorvel -o ",
                       {"B.BMP", "a.bmp", "c.png", "d.dib", "e.JPEG", "notes.txt", "pics"}},
        CompletionCase{"WidthIsANumber", "quorvel --width = ", {}},
        CompletionCase{"MarkupAfterItsEquals", "quorvel --markup = ", {"classic", "styled"}},
        CompletionCase{"FillBegun", "quorvel --fi", {"--fill", "--first-frame", "--fit-window"}},
        CompletionCase{"AbbreviationOfTwo", "quorvel --wid", {"--widening", "--width="}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every long option, as "--name" (and "--name=" when it takes a value), is what "--" offers, and
// the manual names it.
TEST(OptionTable, TheCompletionAndTheManualNameEveryOption) {
  const std::vector<std::string> offered = completions("quorvel --");
  std::string manual = fileText(kSource / "doc/quorvel.1.in");
  // roff writes a hyphen as "\-".
  for (std::size_t at = 0; (at = manual.find("\\-", at)) != std::string::npos;) {
    manual.erase(at, 1);
  }
  ASSERT_FALSE(manual.empty());
  for (const OptionSpec& spec : kOptionTable) {
    const std::string option = std::string("--") + spec.name;
    const std::string word = spec.value != nullptr ? option + "=" : option;
    EXPECT_NE(std::find(offered.begin(), offered.end(), word), offered.end()) << word;
    EXPECT_NE(manual.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(offered.size(), kOptionTable.size());
}

// The README's list of the options is --help's.
TEST(OptionTable, TheReadmeListsTheOptionsAsHelpDoes) {
  const std::string readme = fileText(kSource / "README.md");
  EXPECT_NE(readme.find("```\nquorvel [OPTION]... PICTURE...\n" + optionHelpLines() + "```\n"),
            std::string::npos)
      << optionHelpLines();
}

}  // namespace
}  // namespace quorvel
