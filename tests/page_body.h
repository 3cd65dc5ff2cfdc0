// The rows part of a page: what lies between the head's opening fonts and the closing blocks.
#pragma once

#include <string>

namespace quorvel::test {

inline std::string body(const std::string& page) {
  const std::string open = "<font size = 1><font color=0>";
  const std::size_t start = page.find(open);
  const std::size_t end = page.find("</font>\r\n\r\n\r\n<br><br><font color = \"blue\">");
  if (start == std::string::npos || end == std::string::npos) return "<no frame>";
  return page.substr(start + open.size(), end - start - open.size());
}

}  // namespace quorvel::test
