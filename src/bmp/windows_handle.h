// The files keep their Windows HANDLE in an integer, so that their headers need no <windows.h>.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

namespace quorvel {

inline HANDLE asHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace quorvel
#endif
