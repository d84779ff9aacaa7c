#include "allocator_tuning.hpp"

#include <malloc.h>

namespace quorv::service {

void tune_allocator() {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace quorv::service
