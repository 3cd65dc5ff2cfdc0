// One picture's file to one page's file: the command lines' conversion, with the files opened,
// the page made safe, and the failures given their system's reasons.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/failure.h"
#include "core/settings.h"
#include "page/conversion.h"

namespace quorvel {

// One picture to one page, either of them possibly kStandardStream (see output_name.h).
struct ConversionRequest {
  std::string picture;
  std::string page;
  Settings settings;
  // A page written to a file is replaced whole or not at all, and made safe on the disk first
  // when this is set; standard output is written as it goes.
  bool syncPage = false;
  // What the page calls a picture from standard input; empty for kStandardInputName.
  std::string inputName;
};

struct ConversionResult : ConversionOutcome {
  Failure failure;
  std::string outputName;  // the page as messages name it, known once the picture is open
};

// The whole run: opens the picture, reads its header, plans the page and writes it through
// `buffer` (a PageBuffer's). Every check comes before the page is created.
ConversionResult convert(const ConversionRequest& request, std::span<char> buffer);

// The buffer a page goes out through, one for each worker of a run and kept for every page it
// writes. Not cleared: only what the page writer wrote is ever written out, and a small page
// never has the system make pages of memory for the rest of it.
class PageBuffer {
 public:
  PageBuffer();
  std::span<char> bytes();

 private:
  std::unique_ptr<char[]> bytes_;
};

}  // namespace quorvel
