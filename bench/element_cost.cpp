// SPDX-License-Identifier: Apache-2.0
// Runs one workload N times under one parent, for counting:
//   element_cost KIND VARIANT N [build|build+free|warm]
// The heap is warmed first (N elements built and freed), so that the count is
// the steady state of a program that builds documents again and again.
// Under callgrind, --toggle-collect=zunmxml_bench_workload counts the
// instructions of the workload alone: building only (the default), or
// building and then freeing the tree with mxmlDelete.  Counted whole, as
// under qemu-arm, a run with "warm" (the warm-up alone) is subtracted from
// one with "build+free" to leave the workload.  Built with
// ZUNMXML_COUNT_ALLOCATIONS, it prints the allocations and bytes the building
// asked for instead.
#include "workloads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef ZUNMXML_COUNT_ALLOCATIONS
#include "allocation_observer.h"
#endif

namespace {

void build(zunmxml_bench::MakeOne make_one, mxml_node_t *parent, int count) {
  for (int index = 0; index < count; ++index) {
    make_one(parent, index);
  }
}

// The measured part: builds `count` elements under a new parent, and frees
// the tree too when `and_free`; returns the tree otherwise.
extern "C" __attribute__((noinline)) mxml_node_t *zunmxml_bench_workload(
    zunmxml_bench::MakeOne make_one, mxml_node_t *parent, int count, bool and_free) {
  build(make_one, parent, count);
  if (and_free) {
    mxmlDelete(parent);
    return nullptr;
  }
  return parent;
}

}  // namespace

int main(int argc, char **argv) {
  const bool and_free = argc == 5 && std::strcmp(argv[4], "build+free") == 0;
  const bool warm_only = argc == 5 && std::strcmp(argv[4], "warm") == 0;
  if (argc < 4 || argc > 5 || (argc == 5 && !and_free && !warm_only && std::strcmp(argv[4], "build") != 0)) {
    std::fprintf(stderr, "usage: element_cost KIND VARIANT N [build|build+free|warm]\n");
    return 2;
  }
  const int count = std::atoi(argv[3]);
  for (const zunmxml_bench::Workload &workload : zunmxml_bench::kWorkloads) {
    if (std::strcmp(workload.kind, argv[1]) != 0 || std::strcmp(workload.variant, argv[2]) != 0) {
      continue;
    }
    mxml_node_t *warm_up = mxmlNewElement(MXML_NO_PARENT, "parent");
    build(workload.make_one, warm_up, count);
    mxmlDelete(warm_up);
    if (warm_only) { return 0; }
    mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "parent");
#ifdef ZUNMXML_COUNT_ALLOCATIONS
    allocation_watch(0, 0, 0);
    build(workload.make_one, parent, count);
    allocation_watch_pause();
    std::printf("allocations %lu bytes %zu\n", allocation_attempts(), allocation_bytes_requested());
    allocation_watch_forget();
#else
    parent = zunmxml_bench_workload(workload.make_one, parent, count, and_free);
    if (parent == nullptr) { return 0; }
#endif
    const int made = mxmlGetLastChild(parent) != nullptr ? 1 : 0;
    mxmlDelete(parent);
    return made == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "element_cost: no workload %s/%s\n", argv[1], argv[2]);
  return 2;
}
