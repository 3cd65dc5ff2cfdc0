#include "platform/replacing_file.h"

#include <cerrno>
#include <random>
#include <string_view>

#include "platform/interrupts.h"

namespace quorvel {

namespace {

// The longest file name the file systems we write to take, in bytes (UTF-16 units on Windows,
// which a UTF-8 name never has more of than bytes).
constexpr std::size_t kLongestFileName = 255;

bool continuesCharacter(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::string ReplacingFile::temporaryNameFor(const std::string& name, const char* letters) {
  constexpr std::size_t kAdded = 2 + 6;  // the two dots and the letters
  std::size_t kept = name.size();
  if (kept + kAdded > kLongestFileName) {
    // A name of 300 bytes is cut to 247, which with the 8 added makes 255; if the byte at 247
    // continues a character, the cut moves back to that character's first byte.
    kept = kLongestFileName - kAdded;
    while (kept > 0 && continuesCharacter(name[kept])) --kept;
  }
  std::string temporary = ".";
  temporary.append(name, 0, kept);
  temporary += '.';
  temporary.append(letters, 6);
  return temporary;
}

std::string ReplacingFile::freshTemporaryName() const {
  // Seeded once a run: a random device opened for each page took 7.6% of a run of 2000 small
  // pictures. Each thread has its own.
  thread_local std::mt19937 random(std::random_device{}());
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  char letters[6];
  for (char& letter : letters) letter = kLetters[pick(random)];
  return temporaryNameFor(name_, letters);
}

bool ReplacingFile::open(const std::string& path) {
  abandon();
  error_ = 0;
  switch (reach(path)) {
    case Reach::Refused:
      return false;
    case Reach::Stream:
      open_ = true;
      return true;
    case Reach::File:
      break;
  }
  // Another run may have the same name in use; a few tries find a free one.
  for (int attempt = 0; attempt < 100 && !open_; ++attempt) {
    temporary_ = freshTemporaryName();
    interrupts::holdTemporaryFile(folder_, folderPath_ + temporary_);
    open_ = createTemporary();
    if (!open_) {
      interrupts::releaseTemporaryFile();
      if (error_ != EEXIST) break;  // not taken: the folder refuses
    }
  }
  if (!open_) {
    temporary_.clear();
    closeFolder();
    return false;
  }
  if (haveEarlier_) adoptEarlierFacts();
  return true;
}

bool ReplacingFile::openStandardOutput() {
  abandon();
  error_ = 0;
  open_ = file_.openStandardOutput();
  if (!open_) error_ = lastSystemError();
  return open_;
}

bool ReplacingFile::write(const char* data, std::size_t size) {
  if (!open_ || interrupts::requested()) return false;
  if (file_.write(data, size)) return true;
  error_ = file_.error();
  return false;
}

bool ReplacingFile::commit() {
  if (!open_) return false;
  open_ = false;
  if (temporary_.empty()) {
    if (file_.close()) return true;
    error_ = file_.error();
    return false;
  }
  // Syncing needs the file open, so it comes before close(). The close runs even after a failed
  // sync, whose error is then the one kept.
  bool placed = !sync_ || syncData();
  if (!file_.close() && placed) {
    error_ = file_.error();
    placed = false;
  }
  placed = placed && !interrupts::requested() && renameOver();
  dropTemporary(placed);
  return placed;
}

void ReplacingFile::abandon() {
  if (open_) file_.close();
  open_ = false;
  if (!temporary_.empty()) dropTemporary(false);
  closeFolder();
  haveEarlier_ = false;
}

void ReplacingFile::dropTemporary(bool renamed) {
  // Removal needs the name and the folder, so both are let go only after it.
  if (!renamed) removeTemporary();
  temporary_.clear();
  interrupts::releaseTemporaryFile();
  closeFolder();
}

}  // namespace quorvel
