// Whole-process benchmark: converts pictures made here several times and sets each median
// against `cat page > copy` on the same disk, run in the same loop, and against a page sent to
// /dev/null. Usage: quorvel_bench QUORVEL BASELINE [--runs N] [--only NAME] [--against OTHER]
// --against times another build of quorvel in the same loops, run for run, and gives the ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "picture_writers.h"

namespace fs = std::filesystem;
using quorvel::test::BmpSpec;
using quorvel::test::Bytes;

namespace {

// The status stays -1 when the process could not be started. Otherwise it is the exit code, or 128
// plus the signal number.
struct Timing {
  double seconds = 0;
  int status = -1;
};

// The words of `argv` as exec wants them, ended by a null pointer.
std::vector<char*> execArguments(const std::vector<std::string>& argv) {
  // The pointers lead into the strings of argv, so argv must outlive the returned vector and stay
  // unchanged while it is in use. The cast is needed because exec takes pointers to non-const
  // characters.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Runs `argv` in `dir` with standard output to `output` and no terminal, as a user's script would.
// posix_spawn starts the child without copying this driver's memory, pictures included.
Timing runProcess(const fs::path& dir, const std::vector<std::string>& argv,
                  const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, so the child is already in the folder when the
  // opens below happen, and a relative output path would be looked up there. The program's path is
  // resolved after the change as well, which is why main makes it absolute.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The notes about pages of many numbers are not what is measured.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session has no controlling terminal, so the child cannot reach the user's terminal
  // through /dev/tty either.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> args = execArguments(argv);

  Timing t;
  // The clock starts after the actions and arguments are ready. The measured time therefore covers
  // starting the child, its whole run and collecting its exit status, but not the preparation
  // here.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the shell's convention: a process killed by signal 9 is reported as 137. Callers
    // treat any status other than 0 as a failed run.
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// The program's own peak resident memory (VmHWM), read at its exit through ptrace. The wait4
// figure would not do: it also counts the memory of this driver that the child shared before its
// exec, pictures included.
// With `input`, standard input is a pipe that a process of its own fills from that file.
long peakResidentKiB(const fs::path& dir, const std::vector<std::string>& argv,
                     const fs::path& input = {}) {
  // The ends stay at -1 without an input file, and the pipe is made before the fork so that the
  // traced child and the feeder both inherit it.
  int pipeEnds[2] = {-1, -1};
  if (!input.empty() && ::pipe(pipeEnds) != 0) return -1;
  // The child asks to be traced and then execs, which stops it with a signal the parent waits for
  // below. The redirections happen between those two steps, so they are part of the child and not
  // of the measured program.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::setsid();
    const int none = ::open("/dev/null", O_RDWR);
    if (::chdir(dir.c_str()) != 0 || none < 0) ::_exit(127);
    ::dup2(input.empty() ? none : pipeEnds[0], 0);
    // After dup2 the originals must go. If the program kept a copy of the write end, its own
    // standard input would never reach end of file.
    if (!input.empty()) {
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    }
    ::dup2(none, 1);
    ::dup2(none, 2);
    std::vector<char*> args = execArguments(argv);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  pid_t feeder = -1;
  // The feeding needs a process of its own because a pipe holds only a limited amount. This driver
  // has to answer the stops of the traced child, and would block if it also had to write a whole
  // picture. The parent closes both its ends, so end of file comes once the feeder exits.
  if (!input.empty()) {
    feeder = ::fork();
    if (feeder == 0) {
      const int from = ::open(input.c_str(), O_RDONLY);
      char chunk[65536];
      ssize_t n = 0;
      while (from >= 0 && (n = ::read(from, chunk, sizeof chunk)) > 0) {
        // A write that fails or takes less than the chunk ends the feeding.
        if (::write(pipeEnds[1], chunk, static_cast<std::size_t>(n)) != n) break;
      }
      ::_exit(0);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
  }
  // The result stays -1 if the exit stop is never seen or the status file has no such line.
  long peak = -1;
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at its exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  // Each turn handles one stop of the child and lets it go on. The loop ends when waitpid reports
  // a real end, which is not a stop, or fails.
  while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    // The kernel reports this event as SIGTRAP with the event number in the byte above it. At this
    // stop the process is about to exit but still has its memory, so its status file can still
    // give the peak.
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(proc, line)) {
        // The 6 skips the label, and atol passes over the blanks and stops at the unit after the
        // digits.
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
      }
      // Signal 0 resumes the child without delivering anything. The trap belongs to tracing, while
      // any other signal is passed on, so the program acts on it as it would untraced.
      signal = 0;
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  // Collected after the traced program has ended, so that no zombie is left behind.
  if (feeder > 0) ::waitpid(feeder, nullptr, 0);
  return peak;
}

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty, since
// n / 2 - 1 would wrap around. With an even count the two middle values are averaged: 1, 2, 3, 4
// gives 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A xorshift generator with a fixed starting state, so every run of the benchmark draws the same
// pictures. The state must not be 0: shifts and exclusive-ors would then give 0 forever. The
// result is the 32 bits from bit 16 upwards, leaving out the lowest ones.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
};

// Pixels of 24-bit noise: a new colour at nearly every pixel.
BmpSpec noise24(int width, int height, Rng& rng) {
  // The generator is taken by reference and moves on with the pixels, so successive calls with one
  // generator give different pictures, and changing the order of calls changes them.
  return BmpSpec{.bitsPerPixel = 24, .rows = quorvel::test::makeRows(width, height, [&](int, int) {
                                       return rng.next() & 0xFFFFFF;
                                     })};
}

// A picture is held as a function instead of as pixels, so that nothing is built for those left
// out by --only, and no more than one picture's pixels need to be in memory at a time.
struct Picture {
  std::string name;
  std::function<BmpSpec()> make;
  bool withBaseline = false;
};

// The noise entries each start a generator of their own, so a picture is the same whether it is
// made alone or after the others.
std::vector<Picture> pictures() {
  return {
      {"noise24",
       [] {
         Rng rng;
         return noise24(4096, 4096, rng);
       },
       true},
      {"gradient24",
       [] {
         return BmpSpec{.bitsPerPixel = 24,
                        .rows = quorvel::test::makeRows(4096, 4096, [](int x, int y) {
                          // The colour changes every 16 columns and every 16 rows. 4096 / 16 gives
                          // steps 0 to 255, which just fill a byte: at x = 40, y = 0 the colour is
                          // 0x020080. Runs are thus 16 pixels long, against about one in the
                          // noise.
                          return static_cast<std::uint32_t>((x / 16) << 16 | (y / 16) << 8 | 0x80);
                        })};
       }},
      {"noise8",
       [] {
         Rng rng;
         std::vector<std::uint32_t> palette(256);
         // The colours are drawn before the indices from the same generator, so this step also
         // decides which indices follow.
         for (auto& entry : palette) entry = rng.next() & 0xFFFFFF;
         return BmpSpec{.bitsPerPixel = 8,
                        .rows = quorvel::test::makeRows(
                            4096, 4096, [&](int, int) { return rng.next() & 0xFF; }),
                        .palette = palette};
       }},
      {"noise1",
       [] {
         Rng rng;
         return BmpSpec{
             .bitsPerPixel = 1,
             .rows = quorvel::test::makeRows(8192, 8192, [&](int, int) { return rng.next() & 1; }),
             .palette = {0x000000, 0xFFFFFF}};
       }},
      {"small64",
       [] {
         Rng rng;
         return noise24(64, 64, rng);
       }},
  };
}

std::string sameBytes(const fs::path& a, const fs::path& b) {
  // cmp ends with 0 only when both files can be read and are equal, so a missing page is reported
  // as different. The quotes keep blanks in a path from splitting it.
  const std::string cmd = "cmp -s '" + a.string() + "' '" + b.string() + "'";
  return std::system(cmd.c_str()) == 0 ? "identical" : "DIFFERENT";
}

// Whether two pages draw the same numbers in the same colours: their bodies up to the facts
// about the file, which name and measure each its own picture.
std::string sameDrawing(const fs::path& a, const fs::path& b) {
  // Cuts out the part from the body tag to the closing credit. If either mark is missing, or they
  // come in the wrong order, the result is empty.
  const auto drawing = [](const fs::path& page) {
    const std::string text = quorvel::test::readFile(page);
    const std::size_t from = text.find("<body");
    const std::size_t to = text.rfind("Automaticly generated");
    if (from == std::string::npos || to == std::string::npos || to < from) return std::string();
    return text.substr(from, to - from);
  };
  const std::string first = drawing(a);
  // The first drawing must not be empty. Otherwise two pages that both failed to be made would
  // count as the same.
  return !first.empty() && first == drawing(b) ? "the same" : "DIFFERENT";
}

// What scripts do: many small pictures in one run, and a picture through a pipe.
void scriptFigures(const fs::path& dir, const std::string& quorvel, int runs,
                   std::vector<std::string>& notes) {
  constexpr int kSmallCount = 2000;
  const fs::path many = dir / "many";
  const fs::path fresh = dir / "fresh";
  fs::create_directories(many);
  // Both lists grow together below: one command converts all 2000 pictures, the other copies the
  // 2000 pages that the conversion leaves behind. The copy can therefore run only after the
  // conversion in each turn.
  std::vector<std::string> convert = {quorvel, "-q"};
  std::vector<std::string> copy = {"/bin/cp"};
  Rng rng;
  for (int i = 0; i < kSmallCount; ++i) {
    // Names built by appending: GCC 12 warns wrongly on a chain of + here.
    std::string name = "many/p";
    // Starting at 10000 gives all names the same length, p10000 to p11999.
    name += std::to_string(10000 + i);
    quorvel::test::writeFile(dir / (name + ".bmp"), quorvel::test::makeBmp(noise24(64, 64, rng)));
    convert.push_back(name + ".bmp");
    copy.push_back(name + ".html");
  }
  copy.emplace_back("fresh/");
  std::vector<double> ours;
  std::vector<double> copies;
  // Turn -1 is the warm-up: it runs in full and is checked for failure, but its times are dropped.
  for (int i = -1; i < runs; ++i) {
    // The pages' names are cp's arguments, between its name and the folder.
    for (std::size_t k = 1; k + 1 < copy.size(); ++k) fs::remove(dir / copy[k]);
    const Timing t = runProcess(dir, convert, "/dev/null");
    fs::remove_all(fresh);
    fs::create_directory(fresh);
    const Timing c = runProcess(dir, copy, "/dev/null");
    // One failure gives up all the script figures, the pipe ones included. The note holds both
    // exit statuses, and the files made so far go when main removes the folder.
    if (t.status != 0 || c.status != 0) {
      notes.push_back("many64: quorvel exited " + std::to_string(t.status) + ", cp " +
                      std::to_string(c.status));
      return;
    }
    if (i < 0) continue;
    ours.push_back(t.seconds);
    copies.push_back(c.seconds);
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "many64: %d pictures of 64x64 in one run %.3f s, cp of their pages into a fresh "
                "folder %.3f s: %.2f",
                kSmallCount, median(ours), median(copies), median(ours) / median(copies));
  notes.emplace_back(line);
  fs::remove_all(many);
  fs::remove_all(fresh);

  // The same 4096 x 4096 picture as a file and through a pipe, each behind a shell.
  const fs::path bmp = dir / "pipe.bmp";
  quorvel::test::writeFile(bmp, quorvel::test::makeBmp(noise24(4096, 4096, rng)));
  // Quoted for the shell.
  std::string quoted = "'";
  // The quotes let the program's path contain blanks when the shell splits the command.
  quoted += quorvel;
  quoted += "'";
  std::string fileCommand = quoted;
  fileCommand += " -q pipe.bmp -o page.html";
  std::string pipeCommand = "cat pipe.bmp | ";
  pipeCommand += quoted;
  pipeCommand += " -q - -o page.html";
  // The plain file is also converted through a shell, though it needs none, so that the cost of
  // starting one falls on both sides of the ratio.
  const std::vector<std::string> asFile = {"/bin/sh", "-c", fileCommand};
  const std::vector<std::string> asPipe = {"/bin/sh", "-c", pipeCommand};
  std::vector<double> files;
  std::vector<double> pipes;
  for (int i = -1; i < runs; ++i) {
    const Timing f = runProcess(dir, asFile, "/dev/null");
    const Timing p = runProcess(dir, asPipe, "/dev/null");
    // Times are kept in pairs, so both medians come from the same turns. For the pipe the shell
    // gives the status of its last command, which is quorvel and not cat.
    if (i >= 0 && f.status == 0 && p.status == 0) {
      files.push_back(f.seconds);
      pipes.push_back(p.seconds);
    }
  }
  // With no good pair the line is left out, as median needs at least one value.
  if (!files.empty()) {
    std::snprintf(line, sizeof line,
                  "pipe: 4096x4096 24-bit through a pipe %.3f s, as a file %.3f s: %.2f",
                  median(pipes), median(files), median(pipes) / median(files));
    notes.emplace_back(line);
  }
  fs::remove(bmp);
  fs::remove(dir / "page.html");

  const fs::path big = dir / "big.bmp";
  quorvel::test::writeFile(big, quorvel::test::makeBmp(noise24(6000, 4000, rng)));
  // The picture's pixels take 6000 x 4000 x 3 bytes, 72 MB, so the figure shows whether a picture
  // from a pipe is held whole. The input path is absolute because the feeder does not change its
  // folder.
  const long peak = peakResidentKiB(dir, {quorvel, "-q", "-", "-o", "big.html"}, big);
  notes.push_back("pipe: 6000x4000 24-bit through a pipe, peak RSS " + std::to_string(peak) +
                  " KiB");
  fs::remove(big);
  fs::remove(dir / "big.html");
}

// Fitting: a photo to 300 columns against reading it (cat to /dev/null) and against ImageMagick
// scaling it, where ImageMagick is installed; and the memory of a big 1-bit picture fitted.
void fitFigures(const fs::path& dir, const std::string& quorvel, int runs,
                std::vector<std::string>& notes) {
  Rng rng;
  quorvel::test::writeFile(dir / "photo.bmp", quorvel::test::makeBmp(noise24(6000, 4000, rng)));
  const std::vector<std::string> fit = {quorvel, "-q", "-w", "300", "photo.bmp", "-o", "fit.html"};
  const std::vector<std::string> cat = {"/bin/cat", "photo.bmp"};
  // Asked once, before the loops. Without the program the loop below does not run, scales stays
  // empty and the comparison is left out of the notes.
  const bool haveConvert = ::access("/usr/bin/convert", X_OK) == 0;
  const std::vector<std::string> scale = {"/usr/bin/convert", "photo.bmp", "-scale", "300x",
                                          "BMP3:-"};
  std::vector<double> fits;
  std::vector<double> cats;
  std::vector<double> scales;
  // ImageMagick's runs go through the caches like a flood: they come in a loop of their own.
  for (int i = -1; i < runs; ++i) {
    const Timing f = runProcess(dir, fit, "/dev/null");
    const Timing c = runProcess(dir, cat, "/dev/null");
    // A turn counts only when both commands succeeded, so the two lists stay equally long.
    if (i < 0 || f.status != 0 || c.status != 0) continue;
    fits.push_back(f.seconds);
    cats.push_back(c.seconds);
  }
  for (int i = -1; i < runs && haveConvert; ++i) {
    const Timing m = runProcess(dir, scale, "/dev/null");
    if (i >= 0 && m.status == 0) scales.push_back(m.seconds);
  }
  if (!fits.empty()) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "fit: 6000x4000 24-bit to 300 columns %.4f s, cat to /dev/null %.4f s: %.2f",
                  median(fits), median(cats), median(fits) / median(cats));
    notes.emplace_back(line);
    // The two peaks are measured while the line is being formatted, with one more run of each
    // program. The photo must therefore stay in place until after this block.
    if (!scales.empty()) {
      std::snprintf(line, sizeof line,
                    "fit: ImageMagick's convert -scale 300x BMP3:- %.4f s: quorvel %.1fx faster, "
                    "peak RSS %ld KiB against ImageMagick's %ld KiB",
                    median(scales), median(scales) / median(fits), peakResidentKiB(dir, fit),
                    peakResidentKiB(dir, scale));
      notes.emplace_back(line);
    }
  }
  fs::remove(dir / "photo.bmp");
  fs::remove(dir / "fit.html");

  quorvel::test::writeFile(
      dir / "bits.bmp",
      quorvel::test::makeBmp(BmpSpec{
          .bitsPerPixel = 1,
          .rows = quorvel::test::makeRows(8192, 8192, [&](int, int) { return rng.next() & 1; }),
          .palette = {0x000000, 0xFFFFFF}}));
  quorvel::test::writeFile(dir / "tiny.bmp", quorvel::test::makeBmp(noise24(64, 64, rng)));
  // No output name is given here, so the page takes the picture's name and is removed as bits.html
  // below. Noise of 1 bit in 8192 x 8192 pixels is 8 MiB of data.
  const long big = peakResidentKiB(dir, {quorvel, "-q", "-w", "100", "bits.bmp"});
  // A tiny picture shows what the program needs for itself, as a floor to read the larger figure
  // against.
  const long tiny = peakResidentKiB(dir, {quorvel, "-q", "tiny.bmp"});
  notes.push_back("fit: 8192x8192 1-bit to 100 columns, peak RSS " + std::to_string(big) +
                  " KiB; a 64x64 conversion " + std::to_string(tiny) + " KiB");
  fs::remove(dir / "bits.bmp");
  fs::remove(dir / "bits.html");
  fs::remove(dir / "tiny.bmp");
  fs::remove(dir / "tiny.html");

  // Pictures far wider than any page: fitting memory must follow the page, not the source width.
  // One row of 2^27 1-bit pixels (16 MiB), and 1 MiB of RLE8 codes for a row of 2^28 pixels.
  constexpr std::uint32_t kWideBits = 1u << 27;
  // The builder makes a picture of two pixels for its headers and colour table. Its single row,
  // one byte padded to four, is then cut off and replaced by the long one. This way the wide row
  // never has to exist as one 32-bit value per pixel in this driver.
  Bytes wide = quorvel::test::makeBmp(
      BmpSpec{.bitsPerPixel = 1, .rows = {{0, 1}}, .palette = {0x000000, 0xFFFFFF}});
  wide.resize(wide.size() - 4);
  // 2^27 pixels at 8 to the byte are 2^24 bytes, 16 MiB. That is a multiple of 4, so the row needs
  // no padding.
  for (std::uint32_t i = 0; i < kWideBits / 8; ++i)
    wide.push_back(static_cast<std::uint8_t>(rng.next()));
  // The headers still describe the small picture, so the width and the file size are set to match
  // the new row. The size has to be taken after the pixels were added. The height of 1 is right
  // already.
  wide =
      quorvel::test::withField(quorvel::test::withField(wide, quorvel::test::kBiWidth, kWideBits),
                               quorvel::test::kBfSize, static_cast<std::uint32_t>(wide.size()));
  quorvel::test::writeFile(dir / "wide1.bmp", wide);
  Bytes codes;
  // Each pair of bytes is a run: 255 pixels of one random index. 2^20 bytes hold 2^19 runs,
  // 133,693,440 pixels, so the codes cover a little under half of the 2^28 pixels in the row and
  // then stop.
  while (codes.size() < (std::size_t{1} << 20)) {
    codes.push_back(255);
    codes.push_back(static_cast<std::uint8_t>(rng.next()));
  }
  // In RLE8 a 0 followed by 0 ends the row, and a 0 followed by 1 ends the picture.
  for (const std::uint8_t end : {0, 0, 0, 1}) codes.push_back(end);
  std::vector<std::uint32_t> grey(256);
  // The multiplication repeats the index in all three colours: 0x80 gives 0x808080.
  for (std::uint32_t i = 0; i < 256; ++i) grey[i] = i * 0x010101;
  quorvel::test::writeFile(dir / "widerle.bmp",
                           quorvel::test::makeBmp(BmpSpec{.bitsPerPixel = 8,
                                                          .compression = 1,
                                                          .palette = grey,
                                                          .encoded = codes,
                                                          .encodedWidth = 1u << 28,
                                                          .encodedHeight = 1}));
  const long wideBits = peakResidentKiB(dir, {quorvel, "-q", "-w", "80", "wide1.bmp"});
  const long wideRle = peakResidentKiB(dir, {quorvel, "-q", "-w", "80", "widerle.bmp"});
  // Not fitted, the styled page holds a tile of the row at a time, not the row.
  const long wideStyled =
      peakResidentKiB(dir, {quorvel, "-q", "-o", "wide1-styled.html", "wide1.bmp"});
  // A figure counts only for a page that was made.
  const auto shown = [&](long kib, const char* page) {
    // peakResidentKiB does not report the exit status, so the page itself is the evidence. This is
    // why the pages must not be removed before the notes are put together.
    return fs::exists(dir / page) ? std::to_string(kib) + " KiB" : std::string("no page");
  };
  notes.push_back("fit: to 80 columns, one row of 2^27 1-bit pixels peak RSS " +
                  shown(wideBits, "wide1.html") + ", an RLE8 row of 2^28 pixels " +
                  shown(wideRle, "widerle.html"));
  notes.push_back("page: the 2^27-pixel row not fitted, styled, peak RSS " +
                  shown(wideStyled, "wide1-styled.html"));
  for (const char* name :
       {"wide1.bmp", "wide1.html", "widerle.bmp", "widerle.html", "wide1-styled.html"}) {
    fs::remove(dir / name);
  }
}

}  // namespace

// Median seconds of each command, run by turns `runs` times after one warm-up; 0 for a command
// that is not installed or fails. Every other turn goes in the opposite order: the command run
// first in a turn was seen to take up to a tenth more or less than the same command run second.
std::vector<double> byTurns(const fs::path& dir,
                            const std::vector<std::vector<std::string>>& commands, int runs) {
  // One list for each command, and the medians come back in the order of the commands. Callers
  // rely on that when they pick results by index.
  std::vector<std::vector<double>> times(commands.size());
  for (int i = -1; i < runs; ++i) {
    for (std::size_t k = 0; k < commands.size(); ++k) {
      // Even turns go forwards and odd ones backwards: with three commands turn 0 runs 0, 1, 2 and
      // turn 1 runs 2, 1, 0. The warm-up is turn -1, whose remainder is -1 and not 0, so it goes
      // backwards.
      const std::size_t c = i % 2 == 0 ? k : commands.size() - 1 - k;
      // The check runs in this driver's folder, while the command will run in dir, so the
      // program's path has to be absolute.
      if (::access(commands[c][0].c_str(), X_OK) != 0) continue;
      const Timing t = runProcess(dir, commands[c], "/dev/null");
      if (i >= 0 && t.status == 0) times[c].push_back(t.seconds);
    }
  }
  std::vector<double> medians;
  medians.reserve(times.size());
  // The 0 stands for no result, and ratio and seconds below turn it into text.
  for (const auto& t : times) medians.push_back(t.empty() ? 0 : median(t));
  return medians;
}

// A time of 0 is byTurns' sign for no result, so it gives a dash instead of a division by zero or
// a ratio that means nothing. Below 1.00 the first command was the quicker one.
std::string ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

// byTurns gives 0 both for a program that is missing and for one that had no successful timed run,
// so this text covers both.
std::string seconds(double s) {
  if (s <= 0) return "not installed";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f s", s);
  return text;
}

std::vector<std::uint8_t> photoSamples(int width, int height, Rng& rng, int grain = 4);

// Several pictures on every core: one run with -j against xargs -P starting runs of a batch of
// pictures each, on as many processes, run by turns. Eight 24 MP photos fitted to 80 columns (a
// picture a process for xargs), and 2000 pictures of 64 x 64 in batches, one for each processor.
void jobFigures(const fs::path& dir, const std::string& quorvel, int runs,
                std::vector<std::string>& notes) {
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  Rng rng;
  const fs::path photos = dir / "photos";
  const fs::path many = dir / "jobs";
  fs::create_directories(photos);
  fs::create_directories(many);
  const quorvel::test::Bytes photo =
      quorvel::test::makeJpeg(6000, 4000, 3, photoSamples(6000, 4000, rng));
  std::string photoNames;
  for (int i = 0; i < 8; ++i) {
    std::string name = "photos/p";
    name += std::to_string(i);
    name += ".jpg";
    quorvel::test::writeFile(dir / name, photo);
    photoNames += name + "\n";
  }
  std::string smallNames;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "jobs/s";
    name += std::to_string(10000 + i);
    name += ".bmp";
    quorvel::test::writeFile(dir / name, quorvel::test::makeBmp(noise24(64, 64, rng)));
    smallNames += name + "\n";
  }
  quorvel::test::writeFile(dir / "photos.txt", photoNames);
  quorvel::test::writeFile(dir / "small.txt", smallNames);
  const auto shell = [&](const std::string& command) {
    return std::vector<std::string>{"/bin/sh", "-c", command};
  };
  const std::string q = "'" + quorvel + "'";
  const std::string perBatch = std::to_string((2000 + processors - 1) / processors);
  const std::string p = std::to_string(processors);
  const std::vector<double> eight =
      byTurns(dir,
              {shell("xargs " + q + " -q -w 80 -j 8 <photos.txt"),
               shell("xargs -P 8 -n 1 " + q + " -q -w 80 <photos.txt"),
               shell("xargs " + q + " -q -w 80 <photos.txt")},
              runs);
  const std::vector<double> small =
      byTurns(dir,
              {shell("xargs " + q + " -q -j 0 <small.txt"),
               shell("xargs -P " + p + " -n " + perBatch + " " + q + " -q <small.txt"),
               shell("xargs " + q + " -q <small.txt")},
              runs);
  char line[320];
  std::snprintf(line, sizeof line,
                "jobs: eight 6000x4000 JPEGs to 80 columns, -j 8 %s, xargs -P 8 %s (%s), one "
                "worker %s (%s)",
                seconds(eight[0]).c_str(), seconds(eight[1]).c_str(),
                ratio(eight[0], eight[1]).c_str(), seconds(eight[2]).c_str(),
                ratio(eight[0], eight[2]).c_str());
  notes.emplace_back(line);
  std::snprintf(line, sizeof line,
                "jobs: 2000 pictures of 64x64, -j 0 (%u processors) %s, xargs -P %u -n %s %s "
                "(%s), one worker %s (%s)",
                processors, seconds(small[0]).c_str(), processors, perBatch.c_str(),
                seconds(small[1]).c_str(), ratio(small[0], small[1]).c_str(),
                seconds(small[2]).c_str(), ratio(small[0], small[2]).c_str());
  notes.emplace_back(line);
  fs::remove_all(photos);
  fs::remove_all(many);
}

// Pixels of a photo's kind: smooth gradients and shapes with a little grain (up to `grain` either
// way), as blue, green, red for a BMP and red, green, blue for the libraries' encoders.
std::vector<std::uint8_t> photoSamples(int width, int height, Rng& rng, int grain) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                3);
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width * 0.6;
      const double dy = y - height * 0.35;
      const bool sun = dx * dx + dy * dy < (height * 0.12) * (height * 0.12);
      const int dither =
          static_cast<int>(rng.next() % static_cast<unsigned>(2 * grain + 1)) - grain;
      const int r = sun ? 250 : 40 + 180 * y / height + dither;
      const int g = sun ? 215 : 90 + 60 * x / width + dither;
      const int b = sun ? 90 : 200 - 90 * y / height + dither;
      rgb[i++] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
      rgb[i++] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
      rgb[i++] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
    }
  }
  return rgb;
}

// The other formats: a 24 MP JPEG and PNG fitted to 300 columns against the libraries' own
// decoders (djpeg), vipsthumbnail and ImageMagick, a 4096 x 4096 JPEG's whole page against djpeg,
// and the peak memory of 6000 x 4000 pictures of each format, with and without fitting.
void formatFigures(const fs::path& dir, const std::string& quorvel, int runs,
                   std::vector<std::string>& notes) {
  Rng rng;
  const std::vector<std::uint8_t> photo = photoSamples(6000, 4000, rng);
  quorvel::test::PngSpec png{2, 8, 6000, 4000};
  png.samples.assign(photo.begin(), photo.end());
  quorvel::test::writeFile(dir / "photo.jpg", quorvel::test::makeJpeg(6000, 4000, 3, photo));
  quorvel::test::writeFile(dir / "photo.png", quorvel::test::makePng(png));
  std::vector<std::uint8_t> indices(photo.size() / 3);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    indices[i] = static_cast<std::uint8_t>(photo[3 * i] / 32 * 32 + photo[3 * i + 1] / 64 * 8 +
                                           photo[3 * i + 2] / 32);
  }
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t v = 0; v < 256; ++v)
    palette[v] = (v >> 5) << 21 | ((v >> 3) & 3) << 14 | (v & 7) << 5;
  quorvel::test::writeFile(
      dir / "photo.gif",
      quorvel::test::makeGif(6000, 4000, palette, {{0, 0, 6000, 4000, indices}}));
  const std::vector<std::uint8_t> square = photoSamples(4096, 4096, rng);
  quorvel::test::writeFile(dir / "square.jpg", quorvel::test::makeJpeg(4096, 4096, 3, square));

  const auto fit = [&](const char* picture) {
    return std::vector<std::string>{quorvel, "-q", "-w", "300", picture, "-o", "/dev/null"};
  };
  const auto vips = [](const char* picture) {
    return std::vector<std::string>{"/usr/bin/vipsthumbnail", "--size", "300", picture, "-o",
                                    "thumbnail.jpg"};
  };
  const auto magick = [](const char* picture) {
    return std::vector<std::string>{"/usr/bin/convert", picture, "-scale", "300x", "BMP3:-"};
  };
  const std::vector<std::string> djpeg = {"/usr/bin/djpeg", "-pnm", "photo.jpg"};
  std::vector<double> jpeg = byTurns(dir, {fit("photo.jpg"), djpeg, vips("photo.jpg")}, runs);
  std::vector<double> pngs = byTurns(dir, {fit("photo.png"), vips("photo.png")}, runs);
  std::vector<double> magicks = byTurns(dir, {magick("photo.jpg"), magick("photo.png")}, runs);
  char line[400];
  std::snprintf(line, sizeof line,
                "formats: 6000x4000 JPEG to 300 columns %s; djpeg -pnm %s (%s); vipsthumbnail "
                "--size 300 %s (%s); convert -scale 300x %s (%s)",
                seconds(jpeg[0]).c_str(), seconds(jpeg[1]).c_str(), ratio(jpeg[0], jpeg[1]).c_str(),
                seconds(jpeg[2]).c_str(), ratio(jpeg[0], jpeg[2]).c_str(),
                seconds(magicks[0]).c_str(), ratio(jpeg[0], magicks[0]).c_str());
  notes.emplace_back(line);
  std::snprintf(line, sizeof line,
                "formats: 6000x4000 PNG to 300 columns %s; vipsthumbnail --size 300 %s (%s); "
                "convert -scale 300x %s (%s)",
                seconds(pngs[0]).c_str(), seconds(pngs[1]).c_str(), ratio(pngs[0], pngs[1]).c_str(),
                seconds(magicks[1]).c_str(), ratio(pngs[0], magicks[1]).c_str());
  notes.emplace_back(line);
  const std::vector<double> whole = byTurns(
      dir,
      {{quorvel, "-q", "square.jpg", "-o", "/dev/null"}, {"/usr/bin/djpeg", "-pnm", "square.jpg"}},
      runs);
  std::snprintf(line, sizeof line,
                "formats: 4096x4096 JPEG, its whole page to /dev/null %s; djpeg -pnm %s (%s)",
                seconds(whole[0]).c_str(), seconds(whole[1]).c_str(),
                ratio(whole[0], whole[1]).c_str());
  notes.emplace_back(line);
  // GIF and WebP: fitted against ImageMagick, and the WebP against its library's own decoder.
  std::vector<std::uint8_t> webpPixels;
  const std::vector<std::uint8_t> small = photoSamples(3000, 2000, rng);
  for (std::size_t i = 0; i < small.size(); i += 3) {
    webpPixels.insert(webpPixels.end(), {small[i + 2], small[i + 1], small[i], 255});
  }
  quorvel::test::writeFile(dir / "photo.webp",
                           quorvel::test::makeWebp(3000, 2000, {webpPixels}, false));
  const std::vector<double> gif = byTurns(dir, {fit("photo.gif"), magick("photo.gif")}, runs);
  const std::vector<double> webp =
      byTurns(dir,
              {fit("photo.webp"),
               {"/usr/bin/dwebp", "photo.webp", "-ppm", "-o", "decoded.ppm"},
               magick("photo.webp")},
              runs);
  std::snprintf(line, sizeof line,
                "formats: 6000x4000 GIF to 300 columns %s; convert -scale 300x %s (%s); 3000x2000 "
                "lossless WebP to 300 columns %s; dwebp -ppm %s (%s); convert -scale 300x %s (%s)",
                seconds(gif[0]).c_str(), seconds(gif[1]).c_str(), ratio(gif[0], gif[1]).c_str(),
                seconds(webp[0]).c_str(), seconds(webp[1]).c_str(), ratio(webp[0], webp[1]).c_str(),
                seconds(webp[2]).c_str(), ratio(webp[0], webp[2]).c_str());
  notes.emplace_back(line);
  // TIFF: the photo in LZW strips, fitted, against tiffcp's copy of it to an uncompressed file
  // (the library's own decode and a write) and vipsthumbnail.
  quorvel::test::TiffSpec tiff{
      .width = 6000, .height = 4000, .samples = 3, .photometric = 2, .compression = 5};
  tiff.values.assign(photo.begin(), photo.end());
  quorvel::test::writeFile(dir / "photo.tif", quorvel::test::makeTiff(tiff));
  const std::vector<double> tiffs =
      byTurns(dir,
              {fit("photo.tif"),
               {"/usr/bin/tiffcp", "-c", "none", "photo.tif", "copy.tif"},
               vips("photo.tif")},
              runs);
  std::snprintf(line, sizeof line,
                "formats: 6000x4000 LZW TIFF to 300 columns %s; tiffcp -c none %s (%s); "
                "vipsthumbnail --size 300 %s (%s)",
                seconds(tiffs[0]).c_str(), seconds(tiffs[1]).c_str(),
                ratio(tiffs[0], tiffs[1]).c_str(), seconds(tiffs[2]).c_str(),
                ratio(tiffs[0], tiffs[2]).c_str());
  notes.emplace_back(line);
  // The phones' and cameras' formats, fitted, against their libraries' own tools decoding alone
  // (heif-convert and avifdec to YUV, djxl to a PPM): a 12 MP HEIC, a 24 MP AVIF and JPEG XL,
  // all lossy as cameras write them; and the JPEG with an Adobe RGB profile against the same
  // JPEG without it.
  const std::vector<std::uint8_t> phone = photoSamples(4000, 3000, rng);
  quorvel::test::YuvSpec heic{4000, 3000};
  heic.samples.assign(phone.begin(), phone.end());
  heic.quality = 85;
  quorvel::test::writeFile(dir / "photo.heic", quorvel::test::makeHeif(heic));
  quorvel::test::YuvSpec avif{6000, 4000};
  avif.samples.assign(photo.begin(), photo.end());
  avif.quality = 70;
  quorvel::test::writeFile(dir / "photo.avif", quorvel::test::makeAvif(avif));
  quorvel::test::JxlSpec jxl{{6000, 4000}, true};
  jxl.picture.samples.assign(photo.begin(), photo.end());
  quorvel::test::writeFile(dir / "photo.jxl", quorvel::test::makeJxl(jxl));
  quorvel::test::writeFile(
      dir / "adobe.jpg",
      quorvel::test::makeJpeg(6000, 4000, 3, photo, {}, false, quorvel::test::adobeRgbProfile()));
  const std::vector<double> heifs = byTurns(
      dir, {fit("photo.heic"), {"/usr/bin/heif-convert", "photo.heic", "decoded.y4m"}}, runs);
  const std::vector<double> avifs =
      byTurns(dir, {fit("photo.avif"), {"/usr/bin/avifdec", "photo.avif", "decoded.y4m"}}, runs);
  const std::vector<double> jxls =
      byTurns(dir, {fit("photo.jxl"), {"/usr/bin/djxl", "photo.jxl", "decoded.ppm"}}, runs);
  const std::vector<double> profiled = byTurns(dir, {fit("adobe.jpg"), fit("photo.jpg")}, runs);
  std::snprintf(
      line, sizeof line,
      "formats: 4000x3000 HEIC to 300 columns %s; heif-convert to Y4M %s (%s); "
      "6000x4000 AVIF %s; avifdec to Y4M %s (%s); 6000x4000 JPEG XL %s; djxl to PPM %s "
      "(%s)",
      seconds(heifs[0]).c_str(), seconds(heifs[1]).c_str(), ratio(heifs[0], heifs[1]).c_str(),
      seconds(avifs[0]).c_str(), seconds(avifs[1]).c_str(), ratio(avifs[0], avifs[1]).c_str(),
      seconds(jxls[0]).c_str(), seconds(jxls[1]).c_str(), ratio(jxls[0], jxls[1]).c_str());
  notes.emplace_back(line);
  std::snprintf(line, sizeof line,
                "formats: 6000x4000 JPEG with an Adobe RGB profile to 300 columns %s; the same "
                "JPEG without it %s (%s)",
                seconds(profiled[0]).c_str(), seconds(profiled[1]).c_str(),
                ratio(profiled[0], profiled[1]).c_str());
  notes.emplace_back(line);
  // The JPEG in an 80 x 40 terminal (told by COLUMNS and LINES, standard output being none):
  // against the page of the same 40 numbers a line, and the peers that draw in the terminal, each
  // at the same size.
  const auto sized = [](std::vector<std::string> command) {
    command.insert(command.begin(), {"/usr/bin/env", "COLUMNS=80", "LINES=40"});
    return command;
  };
  const std::vector<double> terminal =
      byTurns(dir,
              {sized({quorvel, "-t", "--colors=truecolor", "photo.jpg"}),
               {quorvel, "-q", "-w", "40", "photo.jpg", "-o", "/dev/null"},
               {"/usr/bin/chafa", "--size=80x40", "--format=symbols", "photo.jpg"},
               {"/usr/bin/timg", "-g80x40", "-pq", "photo.jpg"},
               {"/usr/bin/jp2a", "--width=80", "--colors", "photo.jpg"},
               {"/usr/bin/img2txt", "-W", "80", "-H", "27", "-f", "utf8", "photo.jpg"}},
              runs);
  std::snprintf(line, sizeof line,
                "terminal: 6000x4000 JPEG to an 80x40 terminal %s; its page of 40 columns %s "
                "(%s); chafa %s (%s); timg %s (%s); jp2a %s (%s); img2txt %s (%s)",
                seconds(terminal[0]).c_str(), seconds(terminal[1]).c_str(),
                ratio(terminal[0], terminal[1]).c_str(), seconds(terminal[2]).c_str(),
                ratio(terminal[0], terminal[2]).c_str(), seconds(terminal[3]).c_str(),
                ratio(terminal[0], terminal[3]).c_str(), seconds(terminal[4]).c_str(),
                ratio(terminal[0], terminal[4]).c_str(), seconds(terminal[5]).c_str(),
                ratio(terminal[0], terminal[5]).c_str());
  notes.emplace_back(line);
  // An animation: 100 frames of 480 x 320, each the photo's palette picture 8 pixels further on,
  // its page fitted to 80 columns against the page of its first frame alone and against
  // ImageMagick composing every frame and scaling it; and the peak RSS of the two pages.
  std::vector<quorvel::test::GifFrame> frames;
  for (std::uint32_t f = 0; f < 100; ++f) {
    quorvel::test::GifFrame frame{0, 0, 480, 320};
    for (std::uint32_t y = 0; y < 320; ++y) {
      const auto* row = indices.data() + std::size_t{y} * 6000 + std::size_t{f} * 8;
      frame.indices.insert(frame.indices.end(), row, row + 480);
    }
    frame.delay = 5;
    frames.push_back(std::move(frame));
  }
  quorvel::test::writeFile(dir / "animation.gif",
                           quorvel::test::makeGif(480, 320, palette, frames, 0, 0));
  const std::vector<std::string> animated = {quorvel,         "-q", "-w",       "80",
                                             "animation.gif", "-o", "/dev/null"};
  std::vector<std::string> firstFrame = animated;
  firstFrame.insert(firstFrame.begin() + 2, "--first-frame");
  const std::vector<double> animation =
      byTurns(dir,
              {animated,
               firstFrame,
               {"/usr/bin/convert", "animation.gif", "-coalesce", "-scale", "80x", "null:"}},
              runs);
  std::snprintf(line, sizeof line,
                "animation: 100 frames of 480x320 GIF to 80 columns %s; its first frame alone %s "
                "(%s); convert -coalesce -scale 80x %s (%s); peak RSS %ld / %ld KiB",
                seconds(animation[0]).c_str(), seconds(animation[1]).c_str(),
                ratio(animation[0], animation[1]).c_str(), seconds(animation[2]).c_str(),
                ratio(animation[0], animation[2]).c_str(), peakResidentKiB(dir, animated),
                peakResidentKiB(dir, firstFrame));
  notes.emplace_back(line);
  std::string memory = "formats: peak RSS of 6000x4000, page to /dev/null, whole / fitted to 300:";
  for (const char* picture :
       {"photo.jpg", "photo.png", "photo.gif", "photo.tif", "photo.avif", "photo.jxl"}) {
    const long wholePeak = peakResidentKiB(dir, {quorvel, "-q", picture, "-o", "/dev/null"});
    const long fittedPeak = peakResidentKiB(dir, fit(picture));
    memory += std::string(" ") + picture + " " + std::to_string(wholePeak) + " / " +
              std::to_string(fittedPeak) + " KiB;";
  }
  memory += " and the 3000x2000 WebP, held whole, " +
            std::to_string(peakResidentKiB(dir, {quorvel, "-q", "photo.webp", "-o", "/dev/null"})) +
            " KiB";
  notes.push_back(memory);
  for (const char* name :
       {"photo.jpg", "photo.png", "photo.gif", "photo.webp", "photo.tif", "copy.tif", "square.jpg",
        "thumbnail.jpg", "decoded.ppm", "photo.heic", "photo.avif", "photo.jxl", "adobe.jpg",
        "decoded.y4m", "animation.gif"}) {
    fs::remove(dir / name);
  }
}

// Every kind of picture against its limits, by turns in one run: colour-table pictures fitted
// against reading them (cat to /dev/null); ImageMagick's RLE8 of a smooth picture and of noise,
// fitted and as whole pages, against their plain 8-bit twins; R,G,B,A and 565 bit fields fitted
// against the plain 32-bit twin of the same colours; and a smooth 6000 x 4000 photo's whole page
// against `cat picture page > /dev/null`.
void kindFigures(const fs::path& dir, const std::string& quorvel, int runs,
                 std::vector<std::string>& notes) {
  Rng rng;
  const auto write = [&](const char* name, const BmpSpec& spec) {
    quorvel::test::writeFile(dir / name, quorvel::test::makeBmp(spec));
  };
  // The table has 2^bits entries, and the mask keeps each index below that: with 4 bits there are
  // 16 colours and the mask is 15. The table is drawn first, and all the pictures share one
  // generator, so their order below decides their content.
  const auto noise = [&](int width, int height, int bits) {
    std::vector<std::uint32_t> palette(std::size_t{1} << bits);
    for (auto& entry : palette) entry = rng.next() & 0xFFFFFF;
    return BmpSpec{.bitsPerPixel = bits,
                   .rows = quorvel::test::makeRows(
                       width, height, [&](int, int) { return rng.next() & ((1u << bits) - 1); }),
                   .palette = palette};
  };
  write("noise1.bmp", noise(8192, 8192, 1));
  // Half the height of the 1-bit picture makes up for the doubled bits. The pictures of 1, 2 and 4
  // bits each hold 8 MiB of pixels, and the 8-bit one holds 16 MiB.
  write("noise2.bmp", noise(8192, 4096, 2));
  write("noise4.bmp", noise(4096, 4096, 4));
  write("noise8.bmp", noise(4096, 4096, 8));
  // A photo's kind of picture in 256 colours (three bits of red and blue, two of green), without
  // grain: runs of the same index as long as a drawing's.
  const std::vector<std::uint8_t> photo = photoSamples(4096, 4096, rng, 0);
  std::vector<std::uint32_t> palette(256);
  for (std::uint32_t v = 0; v < 256; ++v) {
    // The same layout of bits as in the index formula below: red in the top three, green in the
    // next two, blue in the last three.
    palette[v] = (v >> 5) << 21 | ((v >> 3) & 3) << 14 | (v & 7) << 5;
  }
  write("smooth8.bmp",
        BmpSpec{.bitsPerPixel = 8,
                .rows = quorvel::test::makeRows(4096, 4096,
                                                [&](int x, int y) {
                                                  // The samples are one flat list, three to a pixel,
                                                  // row after row. The casts come before the
                                                  // multiplication, so it is done in the wider type.
                                                  const std::size_t i =
                                                      3 * (std::size_t(y) * 4096 + std::size_t(x));
                                                  return std::uint32_t{photo[i]} / 32 * 32 +
                                                         std::uint32_t{photo[i + 1]} / 64 * 8 +
                                                         std::uint32_t{photo[i + 2]} / 32;
                                                }),
                .palette = palette});
  const auto fit = [&](const char* picture) {
    return std::vector<std::string>{quorvel, "-q", "-w", "300", picture, "-o", "/dev/null"};
  };
  const auto page = [&](const char* picture) {
    return std::vector<std::string>{quorvel, "-q", picture, "-o", "/dev/null"};
  };
  const auto cat = [](const char* picture) {
    return std::vector<std::string>{"/bin/cat", picture};
  };
  char line[400];
  for (const char* picture :
       {"noise1.bmp", "noise2.bmp", "noise4.bmp", "noise8.bmp", "smooth8.bmp"}) {
    // cat reads the whole picture and does nothing else, so the ratio shows how much the
    // conversion costs beyond reading its input.
    const std::vector<double> t = byTurns(dir, {fit(picture), cat(picture)}, runs);
    std::snprintf(line, sizeof line, "kinds: %s to 300 columns %s, cat to /dev/null %s: %s",
                  picture, seconds(t[0]).c_str(), seconds(t[1]).c_str(), ratio(t[0], t[1]).c_str());
    notes.emplace_back(line);
  }

  // RLE8 as ImageMagick writes it: encoded runs only, so noise is runs of one pixel.
  const std::string convert = "/usr/bin/convert";
  for (const char* name : {"smooth8", "noise8"}) {
    const std::string plain = std::string(name) + ".bmp";
    const std::string rle = std::string(name) + "-rle.bmp";
    // The conversion runs only if the program is there, and it also writes the file that the rest
    // of this turn needs. When either step fails the picture is skipped with the same note.
    if (::access(convert.c_str(), X_OK) != 0 ||
        runProcess(dir, {convert, plain, "-compress", "RLE", "BMP3:" + rle}, "/dev/null").status !=
            0) {
      notes.push_back(std::string("kinds: ") + name + " as RLE8: ImageMagick not installed");
      continue;
    }
    // The twins must make the same page, or the times compare different work.
    runProcess(dir, {quorvel, "-q", plain, "-o", "plain.html"}, "/dev/null");
    runProcess(dir, {quorvel, "-q", rle, "-o", "rle.html"}, "/dev/null");
    // The pages cannot be compared byte for byte, since each holds the name and size of its own
    // picture. Only the drawn parts are compared.
    const std::string same = sameDrawing(dir / "plain.html", dir / "rle.html");
    const std::vector<double> fitted = byTurns(dir, {fit(rle.c_str()), fit(plain.c_str())}, runs);
    const std::vector<double> whole = byTurns(dir, {page(rle.c_str()), page(plain.c_str())}, runs);
    std::snprintf(line, sizeof line,
                  "kinds: ImageMagick's RLE8 of %s (%.1f MB) to 300 columns %s, its plain twin %s: "
                  "%s; whole pages %s and %s: %s; the pages draw %s",
                  plain.c_str(), static_cast<double>(fs::file_size(dir / rle)) / 1e6,
                  seconds(fitted[0]).c_str(), seconds(fitted[1]).c_str(),
                  ratio(fitted[0], fitted[1]).c_str(), seconds(whole[0]).c_str(),
                  seconds(whole[1]).c_str(), ratio(whole[0], whole[1]).c_str(), same.c_str());
    notes.emplace_back(line);
  }

  // Bit fields against the plain 32-bit twin of the colours they show.
  const quorvel::test::Rows colours =
      quorvel::test::makeRows(4096, 4096, [&](int, int) { return rng.next() & 0xFFFFFF; });
  write("plain32.bmp", BmpSpec{.bitsPerPixel = 32, .rows = colours});
  // Red first in storage: the word's low byte.
  quorvel::test::Rows rgba = colours;
  // Swaps red and blue and fills the top byte: 0x123456 becomes 0xFF563412. Read through the masks
  // given below, the word shows the original colour again, which makes plain32.bmp its twin.
  for (auto& row : rgba) {
    for (auto& v : row) {
      v = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16 | 0xFF000000u;
    }
  }
  write("rgba32.bmp", BmpSpec{.bitsPerPixel = 32,
                              .rows = rgba,
                              .compression = 3,
                              .masks = {0x000000FF, 0x0000FF00, 0x00FF0000}});
  // 565: the twin holds the colours the masks widen its words to.
  quorvel::test::Rows words = colours;
  quorvel::test::Rows widened = colours;
  for (std::size_t y = 0; y < words.size(); ++y) {
    for (std::size_t x = 0; x < words[y].size(); ++x) {
      const std::uint32_t v = colours[y][x];
      // Keeps the top five bits of red, six of green and five of blue, by shifting out the lower
      // ones that a 16-bit word has no room for.
      const std::uint32_t r = (v >> 19) & 31;
      const std::uint32_t g = (v >> 10) & 63;
      const std::uint32_t b = (v >> 3) & 31;
      words[y][x] = r << 11 | g << 5 | b;
      // Scales 0 to 31 and 0 to 63 up to 0 to 255, and adding half the divisor rounds to the
      // nearest: 16 gives 4095 / 31 = 132, and 31 gives 255. The twin must use the same rounding
      // as the converter, or the note would say that the pages differ.
      widened[y][x] = (r * 255 + 15) / 31 << 16 | (g * 255 + 31) / 63 << 8 | (b * 255 + 15) / 31;
    }
  }
  write(
      "rgb565.bmp",
      BmpSpec{
          .bitsPerPixel = 16, .rows = words, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}});
  write("plain565.bmp", BmpSpec{.bitsPerPixel = 32, .rows = widened});
  for (const auto& [masked, twin] :
       {std::pair{"rgba32.bmp", "plain32.bmp"}, std::pair{"rgb565.bmp", "plain565.bmp"}}) {
    // These two runs write real pages for the comparison of drawings. The timed runs after them
    // send their pages to /dev/null.
    runProcess(dir, {quorvel, "-q", "-w", "300", masked, "-o", "masked.html"}, "/dev/null");
    runProcess(dir, {quorvel, "-q", "-w", "300", twin, "-o", "twin.html"}, "/dev/null");
    const std::vector<double> t = byTurns(dir, {fit(masked), fit(twin)}, runs);
    std::snprintf(
        line, sizeof line,
        "kinds: %s to 300 columns %s, its plain 32-bit twin %s: %s; the fitted pages draw %s",
        masked, seconds(t[0]).c_str(), seconds(t[1]).c_str(), ratio(t[0], t[1]).c_str(),
        sameDrawing(dir / "masked.html", dir / "twin.html").c_str());
    notes.emplace_back(line);
  }

  // A smooth photo's whole page, in each markup, against reading the picture and writing its page.
  Rng grain;
  // The generator is new here, so the photo does not depend on how many numbers the pictures above
  // have drawn. It holds the same samples as the first photo in formatFigures.
  const std::vector<std::uint8_t> big = photoSamples(6000, 4000, grain);
  write("smooth24.bmp",
        BmpSpec{.bitsPerPixel = 24,
                .rows = quorvel::test::makeRows(6000, 4000, [&](int x, int y) {
                  const std::size_t i = 3 * (std::size_t(y) * 6000 + std::size_t(x));
                  // Puts the three samples together as 0xRRGGBB, the form the builder's rows have
                  // in the other pictures here.
                  return std::uint32_t{big[i]} << 16 | std::uint32_t{big[i + 1]} << 8 | big[i + 2];
                })});
  for (const char* markup : {"classic", "styled"}) {
    const std::string option = std::string("--markup=") + markup;
    // The page has to be on disk before the timing, because cat reads it after the picture. It is
    // written anew for each markup, so cat reads the page of the same kind that quorvel is making.
    runProcess(dir, {quorvel, "-q", option, "smooth24.bmp", "-o", "smooth24.html"}, "/dev/null");
    const std::vector<double> t =
        byTurns(dir,
                {{quorvel, "-q", option, "smooth24.bmp", "-o", "/dev/null"},
                 {"/bin/cat", "smooth24.bmp", "smooth24.html"}},
                runs);
    std::snprintf(line, sizeof line,
                  "kinds: smooth 6000x4000 24-bit, whole %s page (%.0f MB) to /dev/null %s, cat "
                  "picture page > /dev/null %s: %s",
                  markup, static_cast<double>(fs::file_size(dir / "smooth24.html")) / 1e6,
                  seconds(t[0]).c_str(), seconds(t[1]).c_str(), ratio(t[0], t[1]).c_str());
    notes.emplace_back(line);
  }
  for (const char* name :
       {"noise1.bmp", "noise2.bmp", "noise4.bmp", "noise8.bmp", "smooth8.bmp", "smooth8-rle.bmp",
        "noise8-rle.bmp", "plain.html", "rle.html", "plain32.bmp", "rgba32.bmp", "rgb565.bmp",
        "plain565.bmp", "masked.html", "twin.html", "smooth24.bmp", "smooth24.html"}) {
    fs::remove(dir / name);
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s QUORVEL BASELINE [--runs N] [--only NAME] [--against OTHER]\n",
                 argv[0]);
    return 2;
  }
  const std::string quorvel = fs::absolute(argv[1]).string();
  const std::string baseline = fs::absolute(argv[2]).string();
  int runs = 7;
  std::string only;
  std::string against;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
    if (std::string(argv[i]) == "--against") against = fs::absolute(argv[i + 1]).string();
  }

  std::string pattern = (fs::temp_directory_path() / "quorvel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  std::printf(
      "QuorVel benchmark: %d timed runs per figure after one warm-up, medians; %u cores; folder "
      "%s\n\n",
      runs, std::thread::hardware_concurrency(), dir.c_str());
  std::printf(
      "| picture | page MB | quorvel s | page MB/s | Mpixel/s | cat s | quorvel/cat | /dev/null s "
      "| /dev/null MB/s | peak RSS KiB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);

  std::vector<std::string> notes;
  for (const Picture& picture : pictures()) {
    if (!only.empty() && picture.name != only) continue;
    std::size_t width = 0;
    std::size_t height = 0;
    int bits = 0;
    const fs::path bmp = dir / (picture.name + ".bmp");
    const fs::path page = dir / (picture.name + ".html");
    const fs::path copy = dir / (picture.name + ".copy");
    {
      const BmpSpec spec = picture.make();
      width = spec.rows[0].size();
      height = spec.rows.size();
      bits = spec.bitsPerPixel;
      quorvel::test::writeFile(bmp, quorvel::test::makeBmp(spec));
    }
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    const std::vector<std::string> convert = {quorvel, bmp.filename().string()};
    const std::vector<std::string> cat = {"/bin/cat", page.filename().string()};
    const std::vector<std::string> other = {against, bmp.filename().string()};

    // Paired: each conversion is followed by the copy of the page it wrote.
    std::vector<double> ours;
    std::vector<double> copies;
    std::vector<double> theirs;
    for (int i = -1; i < runs; ++i) {
      if (!against.empty()) {
        fs::remove(page);
        const Timing a = runProcess(dir, other, "/dev/null");
        if (i >= 0) theirs.push_back(a.seconds);
      }
      fs::remove(page);
      const Timing t = runProcess(dir, convert, "/dev/null");
      fs::remove(copy);
      const Timing c = runProcess(dir, cat, copy);
      if (t.status != 0 || c.status != 0) {
        std::fprintf(stderr, "%s: quorvel exited %d, cat %d\n", picture.name.c_str(), t.status,
                     c.status);
        return 1;
      }
      if (i < 0) continue;
      ours.push_back(t.seconds);
      copies.push_back(c.seconds);
    }
    const double pageBytes = static_cast<double>(fs::file_size(page));
    fs::remove(page);
    const long peak = peakResidentKiB(dir, convert);
    const long theirPeak = against.empty() ? 0 : peakResidentKiB(dir, other);

    if (picture.withBaseline) {
      // The straightforward converter writes the same bytes; prove it before timing it.
      fs::create_directories(dir / "baseline");
      fs::remove(dir / "baseline" / bmp.filename());
      fs::copy_file(bmp, dir / "baseline" / bmp.filename());
      runProcess(dir / "baseline", {baseline, bmp.filename().string()}, "/dev/null");
      notes.push_back(picture.name + ": the baseline's page and quorvel's are " +
                      sameBytes(page, dir / "baseline" / page.filename()));
      fs::remove(dir / "baseline" / page.filename());
      fs::create_symlink("/dev/null", dir / "baseline" / page.filename());
    }

    fs::remove(copy);
    fs::remove(page);
    fs::create_symlink("/dev/null", page);
    std::vector<double> toNull;
    std::vector<double> baselineToNull;
    std::vector<double> theirsToNull;
    for (int i = -1; i < runs; ++i) {
      const Timing t = runProcess(dir, convert, "/dev/null");
      if (i >= 0) toNull.push_back(t.seconds);
      if (!against.empty()) {
        const Timing a = runProcess(dir, other, "/dev/null");
        if (i >= 0) theirsToNull.push_back(a.seconds);
      }
      if (picture.withBaseline) {
        const Timing b =
            runProcess(dir / "baseline", {baseline, bmp.filename().string()}, "/dev/null");
        if (i >= 0) baselineToNull.push_back(b.seconds);
      }
    }

    const double q = median(ours);
    const double c = median(copies);
    const double n = median(toNull);
    std::printf(
        "| %s %zux%zu %d-bit | %.1f | %.3f | %.0f | %.1f | %.3f | %.2f | %.3f | %.0f | %ld |\n",
        picture.name.c_str(), width, height, bits, pageBytes / 1e6, q, pageBytes / q / 1e6,
        pixels / q / 1e6, c, q / c, n, pageBytes / n / 1e6, peak);
    std::fflush(stdout);
    if (picture.withBaseline) {
      const double b = median(baselineToNull);
      notes.push_back(picture.name + " to /dev/null: baseline " + std::to_string(b) +
                      " s, quorvel " + std::to_string(n) + " s: quorvel is " +
                      std::to_string(b / n) + "x faster");
    }
    if (!against.empty()) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "%s against %s: to a file %.3f s / %.3f s = %.2f, to /dev/null %.3f s / "
                    "%.3f s = %.2f, peak RSS %ld / %ld KiB",
                    picture.name.c_str(), against.c_str(), q, median(theirs), q / median(theirs), n,
                    median(theirsToNull), n / median(theirsToNull), peak, theirPeak);
      notes.emplace_back(line);
    }
    fs::remove_all(dir / "baseline");
    fs::remove(page);
    fs::remove(bmp);
  }
  if (only.empty() || only == "scripts") scriptFigures(dir, quorvel, runs, notes);
  if (only.empty() || only == "jobs") jobFigures(dir, quorvel, runs, notes);
  if (only.empty() || only == "fit") fitFigures(dir, quorvel, runs, notes);
  if (only.empty() || only == "formats") formatFigures(dir, quorvel, runs, notes);
  if (only.empty() || only == "kinds") kindFigures(dir, quorvel, runs, notes);
  std::printf("\n");
  for (const std::string& note : notes) std::printf("%s\n", note.c_str());
  fs::remove_all(dir);
  return 0;
}
