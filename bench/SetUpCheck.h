#pragma once

// What went wrong while a benchmark built its state. Every benchmark builds and tears down its own
// state, so benchmarks from other files can run before, after or between its runs; one whose state
// could not be built reports the first failure as its error instead of timing something else.

#include <benchmark/benchmark.h>

namespace orvo::bench {

class SetUpCheck {
 public:
  // Keeps the first failure; returns `ok`, so a set-up can stop at its first failed step.
  bool Expect(bool ok, const char* failure) {
    if (!ok && failure_ == nullptr) failure_ = failure;
    return ok;
  }
  bool Passed() const { return failure_ == nullptr; }
  // False, with the failure reported as the benchmark's error, when the set-up failed.
  bool Ready(benchmark::State& state) const {
    if (!Passed()) state.SkipWithError(failure_);
    return Passed();
  }

 private:
  const char* failure_ = nullptr;
};

}  // namespace orvo::bench
