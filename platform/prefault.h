#pragma once
// Making the pages of a freshly allocated block ready before it is filled.
//
// Fresh memory costs one page fault the first time each page is touched, and
// on virtual machines a fault can cost more than filling the page. A block
// that is about to be filled from start to end can have its pages made ready
// in one step instead, where the platform offers that; elsewhere, and on
// every failure, this does nothing and the pages fault in as they are
// touched. Pages that are already there are left as they are. The gain is
// measured in BENCHMARKS.md ("Notes: where the time goes", Folder scan).

#include <cstddef>

namespace platform {

void PrefaultForWriting(void* begin, std::size_t bytes) noexcept;

}  // namespace platform
