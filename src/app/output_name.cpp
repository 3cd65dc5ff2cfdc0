/*
 * Derives a page's name from a picture's path: pageNameOf chooses between the classic cut at the
 * first dot and the option grammar's replaced extension.
 */
#include "app/output_name.h"

#include "platform/file_names.h"

namespace quorvel {

namespace {

std::string withHtml(std::string_view path, std::size_t end) {
  std::string name(path.substr(0, end));
  name += ".html";
  return name;
}

}  // namespace

std::string outputNameFor(std::string_view path) {
  const std::size_t start = fileNameStart(path);
  // A leading dot names a hidden file, not an extension.
  const std::size_t dot =
      start + 1 < path.size() ? path.find('.', start + 1) : std::string_view::npos;
  // Without a dot the whole path is kept: "my.photo.bmp" gives "my.html", ".hidden" gives
  // ".hidden.html".
  return withHtml(path, dot);
}

std::string replacedExtension(std::string_view path, std::string_view extension) {
  const std::size_t start = fileNameStart(path);
  // A last dot in a folder's name or at the file name's start is no extension, so "a.b/photo"
  // gives "a.b/photo.html".
  const std::size_t dot = path.rfind('.');
  std::string name(
      path.substr(0, dot != std::string_view::npos && dot > start ? dot : path.size()));
  name += extension;
  return name;
}

std::string pageNameFor(std::string_view path) {
  return replacedExtension(path, ".html");
}

std::string pageNameOf(std::string_view picture, PageNaming naming,
                       const std::optional<std::string>& output) {
  if (naming == PageNaming::Classic) return outputNameFor(picture);
  // Asked first, so that -o also names the page of standard input.
  if (output) return *output;
  if (picture == kStandardStream) return std::string(kStandardStream);
  return pageNameFor(picture);
}

}  // namespace quorvel
