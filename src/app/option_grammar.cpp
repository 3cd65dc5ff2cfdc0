#include "app/option_grammar.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "page/output_name.h"

namespace quorvel {

namespace {

// Long options without a short form.
enum LongOnly : int { kBackground = 256, kWidening, kNoWidening, kSync };

// An ambiguous abbreviation names its possibilities in this order.
constexpr option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"background", required_argument, nullptr, kBackground},
    {"width", required_argument, nullptr, 'w'},
    {"widening", no_argument, nullptr, kWidening},
    {"no-widening", no_argument, nullptr, kNoWidening},
    {"quiet", no_argument, nullptr, 'q'},
    {"sync", no_argument, nullptr, kSync},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes a missing value its own answer, so that every message is ours.
constexpr const char* kShortOptions = ":o:qw:hV";

OptionRun usageError(std::string what) {
  OptionRun run;
  run.action = OptionRun::Action::UsageError;
  run.usageError = std::move(what);
  return run;
}

// The long options that `word` ("--wid", "--wid=3") abbreviates, as GNU tools list them
// (" '--width' '--widening'"), when there are several; else nothing.
std::string ambiguity(std::string_view word) {
  const std::string_view name = word.substr(2, word.find('=') - 2);
  std::string possibilities;
  int matches = 0;
  for (const option& o : kOptions) {
    if (o.name == nullptr || !std::string_view(o.name).starts_with(name)) continue;
    possibilities += " '--" + std::string(o.name) + "'";
    ++matches;
  }
  return matches > 1 ? possibilities : std::string();
}

// The option as the user wrote it, for a message about it: `word` is the argument getopt was
// reading, `shortOption` the letter it stopped at.
std::string spelled(std::string_view word, int shortOption) {
  if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
  return std::string("-") + static_cast<char>(shortOption);
}

}  // namespace

bool usesOptionGrammar(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return true;
  }
  return false;
}

OptionRun parseOptions(int argc, const char* const* argv) {
  // getopt_long reorders what it is given, so it gets copies of the words.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char*> args;
  args.reserve(words.size() + 1);
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);

  OptionRun run;
  optind = 0;  // a new command line: getopt starts afresh
  opterr = 0;
  int option = 0;
  while ((option = getopt_long(argc, args.data(), kShortOptions, kOptions, nullptr)) != -1) {
    switch (option) {
      case 'o':
        run.output = optarg;
        break;
      case kBackground: {
        const std::string_view value = optarg;
        if (value == "black") {
          run.settings.style.backgroundColor = kBlackBackground;
        } else if (value == "white") {
          run.settings.style.backgroundColor = kWhiteBackground;
        } else {
          return usageError("invalid background '" + std::string(value) + "' (black or white)");
        }
        break;
      }
      case kWidening:
        run.settings.style.digitOffset = kWideningOffset;
        break;
      case kNoWidening:
        run.settings.style.digitOffset = 0;
        break;
      case 'q':
        run.quiet = true;
        break;
      case kSync:
        run.sync = true;
        break;
      case 'w': {
        const std::string_view value = optarg;
        std::uint32_t columns = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), columns);
        if (error != std::errc() || end != value.data() + value.size() || columns == 0) {
          return usageError("invalid width '" + std::string(value) + "' (a whole number above 0)");
        }
        run.settings.fit.columns = columns;
        break;
      }
      case 'h':
        run.action = OptionRun::Action::Help;
        return run;
      case 'V':
        run.action = OptionRun::Action::Version;
        return run;
      default: {
        const std::string_view word = args[optind - 1];
        // A known long option given a value it takes none of: glibc answers '?' with the option
        // in optopt, mingw-w64 answers ':'.
        if (word.starts_with("--") && word.find('=') != std::string_view::npos &&
            (option == ':' || optopt != 0)) {
          return usageError("option '" + spelled(word, optopt) + "' takes no value");
        }
        if (option == ':') {
          return usageError("option '" + spelled(word, optopt) + "' needs a value");
        }
        if (word.starts_with("--")) {
          if (const std::string possible = ambiguity(word); !possible.empty()) {
            return usageError("option '" + spelled(word, optopt) +
                              "' is ambiguous; possibilities:" + possible);
          }
        }
        return usageError("unrecognized option '" + spelled(word, optopt) + "'");
      }
    }
  }
  for (int i = optind; i < argc; ++i) run.pictures.emplace_back(args[i]);
  if (run.pictures.empty()) return usageError("no PICTURE given");
  if (run.output && run.pictures.size() > 1) {
    return usageError("-o names one page, but " + std::to_string(run.pictures.size()) +
                      " pictures were given");
  }
  return run;
}

Jobs jobsOf(const OptionRun& run) {
  Jobs jobs;
  jobs.presentation = Presentation::Options;
  jobs.quiet = run.quiet;
  for (const std::string& picture : run.pictures) {
    ConversionRequest job;
    job.picture = picture;
    job.page = pageNameOf(picture, PageNaming::Options, run.output);
    job.settings = run.settings;
    job.syncPage = run.sync;
    jobs.conversions.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace quorvel
