// SPDX-License-Identifier: Apache-2.0
// glibc lets a program replace malloc and friends; its own __libc_* entry
// points do the real work.  Everything here is plain data in static TLS, so
// the hooks never allocate and are safe before main() and on every thread.
#include "failing_allocator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// glibc exports these, but its headers do not declare them. The hooks must call them and not
// malloc and free, which would lead straight back into the hooks.
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
}

namespace failing_allocator {
namespace {

// The two limits behave differently when reached: one live block too many aborts, while events
// past the limit are counted but not stored.
constexpr std::size_t kMaxLive = 1024;
constexpr std::size_t kMaxEvents = 128;

struct Event {
  const char *what;
  void *block;
  std::size_t size;
};

// counting covers new allocations, tracking covers the fate of blocks already seen. pause() clears
// just the first, so a block freed after it still leaves the live list. All zeros means that
// nothing is watched.
struct State {
  bool counting;
  bool tracking;
  Plan plan;
  std::size_t attempts;
  std::size_t failures;
  std::size_t bytes;
  void *live[kMaxLive];
  std::size_t live_count;
  Event events[kMaxEvents];
  std::size_t event_count;
};

// One per thread, so a watch affects just the thread that called watch().
thread_local State state;

void record(const char *what, void *block, std::size_t size) {
  if (state.event_count < kMaxEvents) {
    state.events[state.event_count] = Event{what, block, size};
  }
  // Counts past the end of the array as well, which is how log() knows that it has to add the
  // dots.
  ++state.event_count;
}

// Decides the fate of the next watched allocation: true means fail it.
bool next_allocation_fails(std::size_t size) {
  // Attempts are numbered from 0. With index 2, once fails the third allocation alone, and
  // persistent fails the third and all after it.
  const std::size_t index = state.attempts++;
  state.bytes += size;
  const bool fails =
      (state.plan.failure == Failure::once && index == state.plan.index) ||
      (state.plan.failure == Failure::persistent && index >= state.plan.index);
  if (fails) {
    ++state.failures;
  }
  return fails;
}

void track(void *block) {
  if (block == nullptr) {
    return;
  }
  if (state.live_count == kMaxLive) {
    std::abort();  // more live blocks than a test should ever hold: widen kMaxLive
  }
  state.live[state.live_count++] = block;
}

bool untrack(void *block) {
  for (std::size_t i = 0; i < state.live_count; ++i) {
    if (state.live[i] == block) {
      // The last entry fills the gap, so the list does not stay in order of allocation.
      state.live[i] = state.live[--state.live_count];
      return true;
    }
  }
  return false;
}

// A failed attempt does not reach glibc: it is logged with a null block, sets errno and returns
// null, as a real shortage would. Its size still counts towards the bytes requested.
template <typename Allocate>
void *watched_allocation(const char *what, std::size_t size, Allocate allocate) {
  if (!state.counting) {
    return allocate();
  }
  if (next_allocation_fails(size)) {
    record(what, nullptr, size);
    errno = ENOMEM;
    return nullptr;
  }
  void *block = allocate();
  record(what, block, size);
  if (state.tracking) {
    track(block);
  }
  return block;
}

// Logs each non-null free while tracking, also of blocks made before the watch, which untrack()
// simply does not find.
void watched_release(void *block) {
  if (state.tracking && block != nullptr) {
    record("free", block, 0);
    untrack(block);
  }
}

}  // namespace

// Starts the counters again but leaves the live list and the events as they are; stop() is what
// clears those.
void watch(Plan plan) {
  state.attempts = 0;
  state.failures = 0;
  state.bytes = 0;
  state.plan = plan;
  state.counting = true;
  state.tracking = plan.track_blocks;
}

void pause() { state.counting = false; }

std::size_t attempts() { return state.attempts; }
std::size_t failures() { return state.failures; }
std::size_t bytes_requested() { return state.bytes; }
std::size_t live_blocks() { return state.live_count; }

// Building the text allocates through these same hooks, so call pause() first or it adds to the
// counts and may itself be made to fail.
std::string log() {
  std::string text;
  char line[96];
  const std::size_t shown = state.event_count < kMaxEvents ? state.event_count : kMaxEvents;
  for (std::size_t i = 0; i < shown; ++i) {
    const Event &event = state.events[i];
    std::snprintf(line, sizeof line, "  %-7s %6zu bytes -> %p%s\n", event.what, event.size,
                  event.block, event.block == nullptr ? " (failed)" : "");
    text += line;
  }
  if (shown < state.event_count) {
    text += "  ...\n";
  }
  return text;
}

void stop() { state = State{}; }

}  // namespace failing_allocator

using failing_allocator::watched_allocation;
using failing_allocator::watched_release;

extern "C" {

void *malloc(std::size_t size) {
  return watched_allocation("malloc", size, [&] { return __libc_malloc(size); });
}

void *calloc(std::size_t count, std::size_t size) {
  // The product serves the byte count and the log. glibc gets both factors and does its own
  // overflow check.
  return watched_allocation("calloc", count * size, [&] { return __libc_calloc(count, size); });
}

void *realloc(void *block, std::size_t size) {
  if (block == nullptr) {
    return malloc(size);
  }
  if (failing_allocator::state.counting && failing_allocator::next_allocation_fails(size)) {
    failing_allocator::record("realloc", nullptr, size);
    errno = ENOMEM;
    return nullptr;  // the old block stays valid, as realloc promises
  }
  void *moved = __libc_realloc(block, size);
  // With size 0, glibc frees the block and returns null, so it must leave the live list. A null
  // for any other size means failure, and the old block stays listed.
  if (failing_allocator::state.tracking && (moved != nullptr || size == 0)) {
    const bool was_watched = failing_allocator::untrack(block);
    if (failing_allocator::state.counting) {
      failing_allocator::record("realloc", moved, size);
    }
    // A watched block that grows during a pause is still followed at its new address.
    if (was_watched || failing_allocator::state.counting) {
      failing_allocator::track(moved);
    }
  }
  return moved;
}

void free(void *block) {
  watched_release(block);
  __libc_free(block);
}

}  // extern "C"
