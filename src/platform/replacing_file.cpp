#include "platform/replacing_file.h"

#include <random>

#include "platform/file_names.h"
#include "platform/interrupts.h"

namespace quorvel {

namespace {

// ".pic.html.Xy3kQ9" beside "pic.html": hidden, and named after the file it will become.
std::string temporaryName(const std::string& target, std::mt19937& random) {
  const std::size_t nameStart = fileNameStart(target);
  std::string name = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".";
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  return name;
}

}  // namespace

bool ReplacingFile::open(const std::string& path) {
  abandon();
  target_ = followLinks(path);
  switch (kindOf(target_)) {
    case Kind::Folder:
      return false;
    case Kind::Stream:
      open_ = file_.openForWriting(target_);
      return open_;
    case Kind::Missing:
    case Kind::Regular:
      break;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  // Another run may have the same name in use; a few tries find a free one.
  for (int attempt = 0; attempt < 100 && !open_; ++attempt) {
    temporary_ = temporaryName(target_, random);
    interrupts::holdTemporaryFile(temporary_);
    open_ = file_.createNew(temporary_);
    if (!open_) {
      interrupts::releaseTemporaryFile();
      if (kindOf(temporary_) == Kind::Missing) break;  // not taken: the folder refuses
    }
  }
  if (!open_) temporary_.clear();
  return open_;
}

bool ReplacingFile::openStandardOutput() {
  abandon();
  open_ = file_.openStandardOutput();
  return open_;
}

bool ReplacingFile::write(const char* data, std::size_t size) {
  return open_ && !interrupts::requested() && file_.write(data, size);
}

bool ReplacingFile::commit() {
  if (!open_) return false;
  open_ = false;
  const bool closed = file_.close();
  if (temporary_.empty()) return closed;
  const bool placed = closed && !interrupts::requested() && renameOver(temporary_, target_);
  dropTemporary(placed);
  return placed;
}

void ReplacingFile::abandon() {
  if (open_) file_.close();
  open_ = false;
  if (!temporary_.empty()) dropTemporary(false);
}

void ReplacingFile::dropTemporary(bool renamed) {
  if (!renamed) remove(temporary_);
  temporary_.clear();
  interrupts::releaseTemporaryFile();
}

}  // namespace quorvel
