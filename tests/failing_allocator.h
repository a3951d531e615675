/* SPDX-License-Identifier: Apache-2.0 */
// An allocator for tests: it replaces malloc, calloc, realloc and free in the
// test program (and so for Mini-XML and the support libraries too), logs every
// allocation and release made while it watches, and can fail them on demand.
//
// It watches one thread at a time: the one that called watch().  Other
// threads, and this thread outside a watch, allocate as usual.
#ifndef ZUNMXML_TESTS_FAILING_ALLOCATOR_H
#define ZUNMXML_TESTS_FAILING_ALLOCATOR_H

#include <cstddef>
#include <string>

namespace failing_allocator {

enum class Failure {
  none,        // every allocation succeeds
  once,        // allocation number `index` fails, later ones succeed
  persistent,  // allocation number `index` and every later one fail
};

struct Plan {
  Failure failure = Failure::none;
  std::size_t index = 0;      // 0 is the first allocation of the watch
  bool track_blocks = true;   // off: count only, for watches of many blocks
};

// Starts watching this thread: allocations are counted from 0 and failed as
// `plan` says.  Blocks still live from an earlier watch stay tracked.
void watch(Plan plan = {});

// Stops counting and failing; releases of watched blocks are still tracked,
// so that a tree made while watching may be deleted afterwards.
void pause();

// The allocations attempted since watch(), failed ones included.
std::size_t attempts();

// The allocations that failed since watch().
std::size_t failures();

// The bytes asked for by the allocations since watch(), failed ones included.
std::size_t bytes_requested();

// Blocks allocated while watching and not yet released.
std::size_t live_blocks();

// Every allocation and release since watch(), one line each.
std::string log();

// Stops watching and forgets all of the above.
void stop();

}  // namespace failing_allocator

#endif  // ZUNMXML_TESTS_FAILING_ALLOCATOR_H
