#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/stack.h"

namespace {

// Memory held back from the start, and given back when an allocation first fails: under a limit
// that the runtime barely starts in, its own reserve for exceptions may be what could not be
// made, and a failure it cannot throw ends the run in std::terminate, not in a report.
// Any thread that converts may be the first to find memory gone.
constexpr std::size_t kCushion = std::size_t{64} * 1024;
std::atomic<void*> cushion{nullptr};

void releaseCushion() {
  void* const held = cushion.exchange(nullptr);
  if (held == nullptr) throw std::bad_alloc();
  std::free(held);
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::stack::reserve();
  cushion = std::malloc(kCushion);
  if (cushion.load() == nullptr) {
    quorvel::console::writeError(quorvel::messages::kOutOfMemory);
    return 1;
  }
  std::set_new_handler(releaseCushion);
  // What throws unwinds through the page's file first, which removes its temporary file.
  try {
    return quorvel::runProgram(quorvel::programArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    quorvel::console::writeError(quorvel::messages::kOutOfMemory);
  } catch (const std::exception& e) {
    quorvel::console::writeError(std::string("quorvel: ") + e.what() + "\n");
  } catch (...) {
    quorvel::console::writeError("quorvel: the run failed\n");
  }
  return 1;
}
