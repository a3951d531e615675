// Runs one workload N times under one parent, for counting:
//   element_cost KIND VARIANT N
// Under callgrind, --toggle-collect=zunmxml_bench_workload counts the
// instructions of the workload alone.  Built with ZUNMXML_COUNT_ALLOCATIONS,
// it prints the allocations and bytes the workload asked for instead.
#include "workloads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef ZUNMXML_COUNT_ALLOCATIONS
#include "failing_allocator.h"
#endif

extern "C" __attribute__((noinline)) void zunmxml_bench_workload(zunmxml_bench::MakeOne make_one,
                                                                 mxml_node_t *parent, int count) {
  for (int index = 0; index < count; ++index) {
    make_one(parent, index);
  }
}

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: element_cost KIND VARIANT N\n");
    return 2;
  }
  const int count = std::atoi(argv[3]);
  for (const zunmxml_bench::Workload &workload : zunmxml_bench::kWorkloads) {
    if (std::strcmp(workload.kind, argv[1]) != 0 || std::strcmp(workload.variant, argv[2]) != 0) {
      continue;
    }
    mxml_node_t *parent = mxmlNewElement(MXML_NO_PARENT, "parent");
#ifdef ZUNMXML_COUNT_ALLOCATIONS
    failing_allocator::watch({failing_allocator::Failure::none, 0, false});
    zunmxml_bench_workload(workload.make_one, parent, count);
    failing_allocator::pause();
    std::printf("allocations %zu bytes %zu\n", failing_allocator::attempts(),
                failing_allocator::bytes_requested());
    failing_allocator::stop();
#else
    zunmxml_bench_workload(workload.make_one, parent, count);
#endif
    const int made = mxmlGetLastChild(parent) != nullptr ? 1 : 0;
    mxmlDelete(parent);
    return made == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "element_cost: no workload %s/%s\n", argv[1], argv[2]);
  return 2;
}
