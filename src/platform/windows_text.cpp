/*
 * Converts between UTF-8 and UTF-16 with the system's own calls, asked first for the length and
 * then for the text, and builds paths for the wide file functions on top: a long path goes through
 * absolutePath before it gets its prefix.
 */
#include "platform/windows_text.h"

#include <windows.h>

namespace quorvel::windows {

std::wstring toUtf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
  return text;
}

std::string toUtf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::wstring absolutePath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  // This length counts the closing null and the second call's does not: C:\a gives 5, then 4, and
  // resize drops the spare character.
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return {};
  full.resize(written);
  return full;
}

std::wstring systemPath(const std::string& utf8) {
  std::wstring path = toUtf16(utf8);
  // Room for the 12 characters CreateDirectory leaves for a file name: below that, the plain
  // path works everywhere.
  if (path.size() < MAX_PATH - 12) return path;
  const std::wstring full = absolutePath(path);
  if (full.empty()) return path;
  // Tested before the share case, since these prefixes begin with two backslashes as well.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  // \\host\share\f becomes \\?\UNC\host\share\f: substr(2) drops the two leading backslashes.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace quorvel::windows
