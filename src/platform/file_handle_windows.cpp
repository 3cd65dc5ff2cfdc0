/*
 * Reads and writes files through Win32 handles, with the offset of each positioned read passed in
 * an OVERLAPPED. Standard input redirected from a disk file is read through a duplicate handle,
 * from where its position stands; a pipe or console is copied into a temporary file, which
 * readAt() first asks to be filled as far as it needs. Opening or adopting closes what was held
 * before. lastSystemError() turns Win32 codes into errno values, so that systemReason() can word
 * them.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_handle.h"
#include "platform/file_names.h"
#include "platform/windows_text.h"

namespace quorvel {

namespace {

HANDLE asHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The volume and file index name a file whatever the path that reached it.
FileIdentity identityIn(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Fills both results only on success; on failure they keep what they held.
bool identify(HANDLE file, FileIdentity& identity, std::uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  identity = identityIn(info);
  size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

// The identity of what `path` names, folders included, and whether it is a regular file.
bool identifyPath(const std::string& path, FileIdentity& identity, bool& regular) {
  // Asking for attributes alone opens a file even while another handle denies sharing, and the
  // backup flag lets a folder open too.
  HANDLE other = CreateFileW(windows::systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(other, &info) != 0;
  // When the query failed this identity means nothing, so callers look at the result first.
  identity = identityIn(info);
  regular = known && GetFileType(other) == FILE_TYPE_DISK &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(other);
  return known;
}

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

}  // namespace

bool FileHandle::openForReading(const std::string& path) {
  close();
  // Folders need FILE_FLAG_BACKUP_SEMANTICS to be opened at all, so they fail here.
  HANDLE file = CreateFileW(windows::systemPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = lastSystemError();
    return false;
  }
  // A console, a pipe or a failed query is refused with 0, which stands for no system reason.
  if (GetFileType(file) != FILE_TYPE_DISK || !identify(file, identity_, size_)) {
    error_ = 0;
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

namespace {

HANDLE duplicate(HANDLE handle) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

// A file in the temporary folder that goes when its handle is closed.
HANDLE unnamedTemporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW() creates an empty file to claim the name;
  // CREATE_ALWAYS below then opens that very file.
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"qvl", 0, name) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  // Sharing mode 0 keeps others from opening the copy's data while it is held.
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

bool FileHandle::openStandardInput() {
  close();
  streamFailed_ = false;
  storeFailed_ = false;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || in == nullptr) return false;
  if (GetFileType(in) == FILE_TYPE_DISK) {
    HANDLE copy = duplicate(in);
    if (copy == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    // Moving by zero changes nothing and reports the position. At 100 of 1000 bytes, base_ is 100
    // and size_ 900; at 1200 of 1000, size_ is 0 instead of wrapping round.
    SetFilePointerEx(in, zero, &at, FILE_CURRENT);
    handle_ = reinterpret_cast<std::intptr_t>(copy);
    std::uint64_t total = 0;
    identify(copy, identity_, total);
    // The file information of a redirected standard handle may hold no size (wine's does).
    LARGE_INTEGER size{};
    if (GetFileSizeEx(copy, &size)) total = static_cast<std::uint64_t>(size.QuadPart);
    base_ = static_cast<std::uint64_t>(at.QuadPart);
    size_ = total > base_ ? total - base_ : 0;
    return true;
  }
  // A bottom-up picture's top row comes last: the stream is copied to be read at offsets.
  HANDLE spool = unnamedTemporaryFile();
  if (spool == INVALID_HANDLE_VALUE) {
    // Read before any other system call, which could replace the thread's last error.
    error_ = lastSystemError();
    storeFailed_ = true;
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(spool);
  spooling_ = true;
  limit_ = kStreamHeaderBytes;
  std::uint64_t total = 0;
  identify(spool, identity_, total);
  return true;
}

// Gives the bytes read, 0 at the end and -1 on failure; a successful read of no bytes counts as
// the end.
std::int64_t FileHandle::readStandardInput(char* into, std::size_t count) {
  DWORD got = 0;
  const bool read =
      ReadFile(GetStdHandle(STD_INPUT_HANDLE), into, static_cast<DWORD>(count), &got, nullptr) != 0;
  // The writer's end of a pipe closing is the end of the stream.
  if ((read && got == 0) || (!read && GetLastError() == ERROR_BROKEN_PIPE)) return 0;
  return read ? static_cast<std::int64_t>(got) : -1;
}

bool FileHandle::writeCopy(std::uint64_t offset, const char* data, std::size_t count) {
  // The copy is written at its end, where the handle's position stays between reads at offsets,
  // which name theirs.
  OVERLAPPED at{};
  // The 64-bit offset is split in two: 5 GiB, 0x140000000, becomes Offset 0x40000000 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD wrote = 0;
  // A short write counts as a failure, as the copy would lack bytes that later reads expect.
  return WriteFile(asHandle(handle_), data, static_cast<DWORD>(count), &wrote, &at) &&
         wrote == count;
}

bool FileHandle::openStandardOutput() {
  close();
  HANDLE copy = duplicate(GetStdHandle(STD_OUTPUT_HANDLE));
  if (copy == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(copy);
  return true;
}

void FileHandle::adopt(std::intptr_t handle) {
  close();
  handle_ = handle;
}

bool FileHandle::close() {
  spooling_ = false;
  // INVALID_HANDLE_VALUE is -1 as an integer, so -1 marks an empty handle here as well.
  if (handle_ == -1) return true;
  const bool closed = CloseHandle(asHandle(handle_)) != 0;
  if (!closed) error_ = lastSystemError();
  handle_ = -1;
  base_ = 0;
  size_ = 0;
  return closed;
}

// Loops until count bytes are in or the file ends, so a smaller result means the end; an error
// gives -1 and drops what had arrived.
std::int64_t FileHandle::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  if (spooling_) spoolTo(offset + count);
  if (streamFailed_) return -1;
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(base_ + offset + done);
    at.OffsetHigh = static_cast<DWORD>((base_ + offset + done) >> 32);
    DWORD got = 0;
    // 2.5 GiB goes as 1, 1 and 0.5 GiB; without the limit, the cast would cut a count of 4 GiB or
    // more.
    const auto want = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
    if (!ReadFile(asHandle(handle_), into + done, want, &got, &at)) {
      // With an OVERLAPPED offset, a read starting at the end fails with this code instead of
      // giving 0 bytes.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      error_ = lastSystemError();
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool FileHandle::write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min(size, kLargestTransfer));
    // A write of nothing ends the loop, which would otherwise repeat the same chunk for ever.
    if (!WriteFile(asHandle(handle_), data, chunk, &wrote, nullptr) || wrote == 0) {
      error_ = lastSystemError();
      return false;
    }
    data += wrote;
    size -= wrote;
  }
  return true;
}

bool FileHandle::isSameFileAs(const std::string& path) const {
  FileIdentity other;
  bool regular = false;
  return identifyPath(path, other, regular) && other == identity_;
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
  FileIdentity identity;
  bool regular = false;
  if (!identifyPath(path, identity, regular) || !regular) return std::nullopt;
  return identity;
}

// Windows names ignore case, so the full path is lower-cased: C:\Pics\A.BMP and c:\pics\a.bmp give
// the same text. A path that cannot be made absolute comes back unchanged.
std::string sameNameOf(const std::string& path) {
  std::wstring full = windows::absolutePath(windows::systemPath(path));
  if (full.empty()) return path;
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  return windows::toUtf8(full);
}

// Must follow the failing call directly, before another Win32 call replaces the code. Codes not
// listed become EIO.
int lastSystemError() {
  // The errno values whose words both builds then show alike.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

std::string systemReason(int error) {
  return std::strerror(error);
}

}  // namespace quorvel
