// Names the frames of crash stacks: the module (the file mapped at the address, from
// /proc/self/maps), the offset into it, and the function from the module's ELF symbol table,
// read from its file. Async-signal-safe: the work space is static, so one caller at a time.
#pragma once
#include <cstddef>

#include "platform/CrashStacks.h"

namespace plat {

// Fills module, moduleOffset, function and functionOffset of every frame. The module paths stay
// valid until the next call.
void DescribeCrashFrames(CrashStacks& stacks);
void DescribeCrashFrames(CrashFrame* frames, size_t count);

}  // namespace plat
