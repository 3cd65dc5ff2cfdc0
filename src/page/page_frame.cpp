/*
 * Puts the fixed markup around a page body straight into the caller's PageWriter, in the order it
 * will appear. The head leaves the body element and its fonts open, so it has to come before the
 * page body and the closing blocks after it. Both the title and the facts line pass the path
 * through putEscaped.
 */
#include "page/page_frame.h"

#include "core/version.h"

namespace quorvel {

void putEscaped(PageWriter& page, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        page.put("&amp;");
        break;
      case '<':
        page.put("&lt;");
        break;
      case '>':
        page.put("&gt;");
        break;
      case '"':
        page.put("&quot;");
        break;
      // A numeric reference, because HTML 4 has no named one for the apostrophe.
      case '\'':
        page.put("&#39;");
        break;
      default:
        page.put(c);
    }
  }
}

// The page's line ends are CR LF wherever it is made.
void writePageHead(PageWriter& page, std::string_view path, std::uint32_t backgroundColor) {
  page.put("<html>\r\n<head><title>");
  putEscaped(page, path);
  page.put("</title></head>\r\n");
  page.put("<body bgcolor=");
  page.putHex(backgroundColor, 6);
  page.put('>');
  page.put("<font size = 1>");
  page.put("<font color=0>");
}

void putFileFacts(PageWriter& page, std::string_view path, const PictureFacts& facts) {
  page.put("File name: ");
  putEscaped(page, path);
  page.put(" Size: ");
  page.putDecimal(facts.fileSize);
  page.put(" bytes Width - ");
  page.putDecimal(facts.width);
  page.put(", Height - ");
  page.putDecimal(facts.height);
  page.put(" Bits per pixel: ");
  page.putDecimal(facts.bitsPerPixel);
  // A single frame has no time to tell, so totalMs is read only for two or more.
  if (facts.frames > 1) {
    page.put(" Frames: ");
    page.putDecimal(static_cast<std::int64_t>(facts.frames));
    page.put(" Total time: ");
    page.putDecimal(static_cast<std::int64_t>(facts.totalMs / 1000));
    page.put('.');
    // The three decimals are put one by one to keep their zeros: 1050 ms gives 1, then 0, 5 and 0,
    // so 1.050.
    page.putDecimal(static_cast<std::int64_t>(facts.totalMs / 100 % 10));
    page.putDecimal(static_cast<std::int64_t>(facts.totalMs / 10 % 10));
    page.putDecimal(static_cast<std::int64_t>(facts.totalMs % 10));
    page.put(" s");
  }
}

void writeClosingBlocks(PageWriter& page, std::string_view path, const PictureFacts& facts) {
  page.put("</font>");
  page.put("\r\n\r\n\r\n<br><br><font color = \"blue\">Automaticly generated with Quorvel ver. ");
  page.put(kVersion);
  page.put(" </font><br>\r\n");
  page.put("<font color=\"D7D7D7\">");
  page.put("<br>Original file information:<br>\r\n");
  putFileFacts(page, path, facts);
  // Starts with the space that putFileFacts leaves off.
  page.put(" </font>");
  page.put("</body>");
}

}  // namespace quorvel
