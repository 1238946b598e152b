#pragma once

// A copy of some bytes that ends exactly where a no-access page begins: a read one byte past the
// end faults in every build, not only under the address sanitizer.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/Types.h"

namespace orvo::test {

class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<u8>& bytes) : size_(bytes.size()) {
    const u64 page = static_cast<u64>(sysconf(_SC_PAGESIZE));
    const u64 dataPages = size_ ? (size_ + page - 1) / page : 1;
    mapped_ = (dataPages + 1) * page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ORVO_ASSERT(base != MAP_FAILED);
    base_ = static_cast<u8*>(base);
    ORVO_ASSERT(mprotect(base_ + dataPages * page, page, PROT_NONE) == 0);
    data_ = base_ + dataPages * page - size_;
    if (size_) std::memcpy(data_, bytes.data(), size_);
  }
  ~GuardedBytes() { munmap(base_, mapped_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const u8* data() const { return data_; }
  u64 size() const { return size_; }

 private:
  u8* base_ = nullptr;
  u8* data_ = nullptr;
  u64 size_ = 0;
  u64 mapped_ = 0;
};

}  // namespace orvo::test
