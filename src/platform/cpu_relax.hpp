#pragma once
// A hint to the processor that the calling thread is spinning on a value another thread will
// change: it saves power and lets the other hardware thread of the core run meanwhile.

#include <thread>

namespace platform {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

}  // namespace platform
