// A styled page read back: its blocks, each block's text lines and its pictures (the BMPs in its
// data: URLs) decoded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

inline std::vector<std::uint8_t> fromBase64(std::string_view text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> held));
    }
  }
  return bytes;
}

struct Block {
  std::string style;  // the opening tag, with its style attribute
  std::vector<std::string> lines;
  std::vector<std::vector<std::uint32_t>> pictures;  // each layer's pixels, row by row
  std::size_t width = 0;
  std::size_t height = 0;
};

inline std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The pictures of a style attribute's background, each decoded as the top-down 24-bit BMP it
// must be, added to `block`.
inline void addPictures(const std::string& style, Block& block) {
  for (std::size_t url = style.find("base64,"); url != std::string::npos;
       url = style.find("base64,", url + 1)) {
    const std::size_t end = style.find(')', url);
    const std::vector<std::uint8_t> bmp = fromBase64(style.substr(url + 7, end - url - 7));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(le(bmp, 2, 4), bmp.size());
    block.width = le(bmp, 18, 4);
    // Stored negative: top-down.
    block.height = static_cast<std::size_t>(-static_cast<std::int32_t>(le(bmp, 22, 4)));
    EXPECT_EQ(le(bmp, 28, 2), 24u);
    const std::size_t stride = (3 * block.width + 3) & ~std::size_t{3};
    std::vector<std::uint32_t> pixels;
    for (std::size_t y = 0; y < block.height; ++y) {
      for (std::size_t x = 0; x < block.width; ++x) {
        pixels.push_back(le(bmp, 54 + y * stride + 3 * x, 3));
      }
    }
    EXPECT_EQ(bmp.size(), 54 + stride * block.height);
    block.pictures.push_back(pixels);
  }
}

// The blocks of a styled page. Under --fill the digits' shades are an inner element's picture:
// they come first, and the cells' colours last.
inline std::vector<Block> blocksOf(const std::string& page) {
  std::vector<Block> blocks;
  const std::string start = "<div style=\"";
  const std::string over = "<div class=\"f\" style=\"";
  const std::string shades = "<div class=\"d\" style=\"";
  const auto next = [&](std::size_t from) {
    return std::min(page.find(start, from), page.find(over, from));
  };
  for (std::size_t at = next(0); at != std::string::npos; at = next(at)) {
    Block block;
    std::size_t textAt = page.find("\">", at) + 2;
    const std::string style = page.substr(at, textAt - at);
    block.style = style;
    if (page.compare(textAt, shades.size(), shades) == 0) {
      const std::size_t innerAt = textAt;
      textAt = page.find("\">", innerAt) + 2;
      addPictures(page.substr(innerAt, textAt - innerAt), block);
    }
    addPictures(style, block);
    const std::size_t textEnd = page.find("</div>", textAt);
    std::string text = page.substr(textAt, textEnd - textAt);
    for (std::size_t from = 0;;) {
      const std::size_t nl = text.find('\n', from);
      block.lines.push_back(text.substr(from, nl - from));
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    blocks.push_back(block);
    at = textEnd;
  }
  return blocks;
}

}  // namespace quorvel::test
