#include "platform/stack.h"

namespace quorvel::stack {

void reserve() {}

}  // namespace quorvel::stack
