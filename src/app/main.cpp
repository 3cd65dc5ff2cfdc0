#include <exception>
#include <new>
#include <string>

#include "app/app.h"
#include "app/messages.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/stack.h"

int main(int argc, char** argv) {
  quorvel::stack::reserve();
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
