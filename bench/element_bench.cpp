// SPDX-License-Identifier: Apache-2.0
// Wall time per element, for every workload, from 1,000 to 10,000,000
// elements under one parent: the cost per element must not grow with N
// (appending is constant time).  Deleting the tree is not timed.
//
// The heap is grown to its largest size once before the first benchmark and
// kept (no trimming), so that the page faults of heap growth are not charged
// to whichever benchmark happens to run first.  --warm=N sets how many
// elements that takes (0 for a quick smoke run).
#include "workloads.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void build_elements(benchmark::State &state, zunmxml_bench::MakeOne make_one) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "parent");
    state.ResumeTiming();
    for (int index = 0; index < count; ++index) {
      make_one(parent, index);
    }
    benchmark::DoNotOptimize(mxmlGetLastChild(parent));
    state.PauseTiming();
    mxmlDelete(parent);
    state.ResumeTiming();
  }
  state.counters["per_element"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr int kLargest = 10000000;

// Takes --warm=N out of the arguments; the rest are Google Benchmark's.
int warm_elements(int &argc, char **argv) {
  int elements = kLargest;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--warm=", 7) == 0) {
      elements = std::atoi(argv[i] + 7);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return elements;
}

void warm_heap(int elements) {
  mallopt(M_TRIM_THRESHOLD, -1);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "parent");
  for (int index = 0; index < elements; ++index) {
    zunmxml_bench::kWorkloads[0].make_one(parent, index);
  }
  mxmlDelete(parent);
}

}  // namespace

int main(int argc, char **argv) {
  const int warm = warm_elements(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  warm_heap(warm);
  for (const zunmxml_bench::Workload &workload : zunmxml_bench::kWorkloads) {
    const std::string name = std::string(workload.kind) + "/" + workload.variant;
    benchmark::RegisterBenchmark(name.c_str(), build_elements, workload.make_one)
        ->RangeMultiplier(10)
        ->Range(1000, kLargest)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
