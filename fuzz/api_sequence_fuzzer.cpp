// SPDX-License-Identifier: Apache-2.0
// API-sequence fuzzer.  Each input decodes into up to kMaxCalls constructor
// calls, each read as: parent, fault, constructor, name, then the value:
// whitespace and text (text); whitespace, format, integer, text and real
// (textf); text (opaque); real (real); integer (integer).  That is: which
// constructor, which parent (any element made so far, or none),
// the name, the value, a format and its arguments from a fixed safe set, and
// which allocation to fail.  After every call the result is checked against a
// small model of the trees; at the end every tree is saved and compared with
// the same tree built from the model by plain Mini-XML calls.  Any mismatch
// aborts, which the fuzzer reports as a crash.
//
// With ZUNMXML_FUZZ_FAULTS the test program's allocator is replaced (see
// allocation_observer.h) to fail the chosen allocation and to find leaks; that
// cannot be combined with AddressSanitizer, which gets its own build without
// injected faults and finds leaks itself.
#include <zunmxml.h>

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mxml_tree.h"

#ifdef ZUNMXML_FUZZ_FAULTS
#include "allocation_observer.h"
#endif

namespace {

constexpr std::size_t kMaxCalls = 64;

// Reads the input front to back; past its end every read gives zero.
class Input {
 public:
  Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return offset_ == size_; }
  std::uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::int32_t int32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value = value << 8 | byte();
    }
    std::int32_t result = 0;
    std::memcpy(&result, &value, sizeof result);
    return result;
  }
  template <typename T, std::size_t N>
  const T &pick(const T (&choices)[N]) {
    return choices[byte() % N];
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

const std::string kLong(300, 'x');

const char *const kNames[] = {nullptr, "", "a", "item", "x.y-z_1", "long-element-name-of-some-length"};
const char *const kTexts[] = {nullptr, "", "v", "two words", " <&>\"' ", "caf\xc3\xa9", kLong.c_str()};
// Every tree is saved at the end, and Mini-XML 2.x saves a real with "%f"
// into a 255-byte buffer: the reals stay below about 1e246 in magnitude, or
// saving would overflow it inside Mini-XML.  The behaviour tests check the
// largest doubles through the node.
const double kReals[] = {0.0, -0.0, 1.5, -2.25, 1e200, 4.9e-324, 123456.789,
                         std::numeric_limits<double>::infinity()};

enum class Kind : std::uint8_t { text, textf, opaque, real, integer };

// One element of the model: what the library should have made.
struct Node {
  std::string name;
  Kind kind = Kind::text;
  bool has_value = false;
  std::string text;  // text, textf, opaque
  int whitespace = 0;
  double real = 0.0;
  int integer = 0;
  std::vector<std::size_t> children;
};

struct Trees {
  std::vector<Node> model;
  std::vector<mxml_node_t *> handles;  // handles[i] is the element of model[i]
  std::vector<std::size_t> roots;      // detached elements, owned by us
};

[[noreturn]] void mismatch(const char *what, std::size_t call) {
  std::fprintf(stderr, "api_sequence_fuzzer: call %zu: %s\n", call, what);
  std::abort();
}

// A call decoded from the input, with the model of what it should make.
struct Call {
  Node expected;
  const char *name = nullptr;
  const char *value = nullptr;  // text, opaque, and textf's string argument
  std::int32_t arg = 0;         // textf's integer argument
  double real = 0.0;            // textf's real argument
  std::size_t format = 0;
};

constexpr std::size_t kFormats = 6;

__attribute__((format(printf, 1, 2))) std::string formatted(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, format, args);
  va_end(args);
  return text;
}

// Formats from a fixed set, each with its argument kinds: never a directive
// that reads what the call did not pass.  The model formats with vsnprintf.
std::string expected_text(const Call &call) {
  const char *string = call.value != nullptr ? call.value : "(none)";
  switch (call.format) {
    case 0: return formatted("%d", call.arg);
    case 1: return formatted("%s", string);
    case 2: return formatted("%d:%s:%.3f", call.arg, string, call.real);
    case 3: return formatted("%s", "");
    case 4: return formatted("100%%");
    default:
      return formatted("%lld|%x", static_cast<long long>(call.arg) * 3,
                       static_cast<unsigned>(call.arg));
  }
}

mxml_node_t *call_textf(mxml_node_t *parent, const Call &call) {
  const char *string = call.value != nullptr ? call.value : "(none)";
  const int ws = call.expected.whitespace;
  switch (call.format) {
    case 0: return zunmxmlNewElementTextf(parent, call.name, ws, "%d", call.arg);
    case 1: return zunmxmlNewElementTextf(parent, call.name, ws, "%s", string);
    case 2: return zunmxmlNewElementTextf(parent, call.name, ws, "%d:%s:%.3f", call.arg, string, call.real);
    case 3: return zunmxmlNewElementTextf(parent, call.name, ws, "%s", "");
    case 4: return zunmxmlNewElementTextf(parent, call.name, ws, "100%%");
    default:
      return zunmxmlNewElementTextf(parent, call.name, ws, "%lld|%x",
                                    static_cast<long long>(call.arg) * 3,
                                    static_cast<unsigned>(call.arg));
  }
}

// Reads one call and works out what it should make.  Allocates (the model's
// strings), so it runs before any allocation is failed.
Call decode(Input &in) {
  Call call;
  Node &node = call.expected;
  node.kind = static_cast<Kind>(in.byte() % 5);
  call.name = in.pick(kNames);
  node.name = call.name != nullptr ? call.name : "";
  switch (node.kind) {
    case Kind::text:
      node.whitespace = in.int32();
      call.value = in.pick(kTexts);
      node.has_value = call.value != nullptr;
      node.text = node.has_value ? call.value : "";
      break;
    case Kind::textf:
      node.whitespace = in.int32();
      call.format = in.byte() % kFormats;
      call.arg = in.int32();
      call.value = in.pick(kTexts);
      call.real = in.pick(kReals);
      node.has_value = true;
      node.text = expected_text(call);
      break;
    case Kind::opaque:
      call.value = in.pick(kTexts);
      node.has_value = call.value != nullptr;
      node.text = node.has_value ? call.value : "";
      break;
    case Kind::real:
      node.real = in.pick(kReals);
      node.has_value = true;
      break;
    case Kind::integer:
      node.integer = in.int32();
      node.has_value = true;
      break;
  }
  return call;
}

// Makes the call; allocates nothing of its own.
mxml_node_t *invoke(mxml_node_t *parent, const Call &call) {
  const Node &node = call.expected;
  switch (node.kind) {
    case Kind::text: return zunmxmlNewElementText(parent, call.name, node.whitespace, call.value);
    case Kind::textf: return call_textf(parent, call);
    case Kind::opaque: return zunmxmlNewElementOpaque(parent, call.name, call.value);
    case Kind::real: return zunmxmlNewElementReal(parent, call.name, node.real);
    case Kind::integer: return zunmxmlNewElementInteger(parent, call.name, node.integer);
  }
  return nullptr;
}

using zunmxml_test::child_count;

// Checks one call's result against the model, then records it there.
void record(Trees &trees, mxml_node_t *result, bool must_fail, std::size_t parent,
            const Call &call, std::size_t index) {
  const bool detached = parent == SIZE_MAX;
  mxml_node_t *parent_handle = detached ? nullptr : trees.handles[parent];
  // The parent's own value child, if it has one, comes first.
  const int children_before =
      detached ? 0
               : static_cast<int>(trees.model[parent].children.size()) +
                     (trees.model[parent].has_value ? 1 : 0);
  if (result == nullptr) {
    if (!must_fail) { mismatch("returned null where it should have made the element", index); }
    if (!detached && child_count(parent_handle) != children_before) {
      mismatch("a failed call changed the parent", index);
    }
    return;
  }
  if (must_fail) { mismatch("made an element where it should have failed", index); }
  if (mxmlGetParent(result) != parent_handle) { mismatch("element under the wrong parent", index); }
  if (!detached && (mxmlGetLastChild(parent_handle) != result ||
                    child_count(parent_handle) != children_before + 1)) {
    mismatch("element is not the parent's new last child", index);
  }
  if (child_count(result) != (call.expected.has_value ? 1 : 0)) {
    mismatch("element has the wrong number of value children", index);
  }
  const std::size_t id = trees.model.size();
  trees.model.push_back(call.expected);
  trees.handles.push_back(result);
  if (detached) {
    trees.roots.push_back(id);
  } else {
    trees.model[parent].children.push_back(id);
  }
}

// The model's tree, built with plain Mini-XML calls.
mxml_node_t *build_reference(const Trees &trees, std::size_t id, mxml_node_t *parent) {
  const Node &node = trees.model[id];
  mxml_node_t *element = mxmlNewElement(parent, node.name.c_str());
  if (node.has_value) {
    switch (node.kind) {
      case Kind::text:
      case Kind::textf: mxmlNewText(element, node.whitespace, node.text.c_str()); break;
      case Kind::opaque: mxmlNewOpaque(element, node.text.c_str()); break;
      case Kind::real: mxmlNewReal(element, node.real); break;
      case Kind::integer: mxmlNewInteger(element, node.integer); break;
    }
  }
  for (std::size_t child : node.children) {
    build_reference(trees, child, element);
  }
  return element;
}

std::string saved(mxml_node_t *node) {
  char *bytes = mxmlSaveAllocString(node, MXML_NO_CALLBACK);
  if (bytes == nullptr) {
    mismatch("could not save a tree", SIZE_MAX);
  }
  std::string result = bytes;
  std::free(bytes);
  return result;
}

#ifdef ZUNMXML_FUZZ_FAULTS
// Starts a watch that fails the allocation the input chose (one of the first
// eight of the call, once or from then on), or none.
void watch_with_fault(std::uint8_t choice) {
  const bool fails = (choice & 1) != 0;
  const unsigned long fail_at = fails ? 1u + (static_cast<unsigned long>(choice) >> 2) % 8u : 0u;
  allocation_watch(fail_at, (choice & 2) != 0, 1);
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  Trees trees;
  for (std::size_t index = 0; index < kMaxCalls && !in.empty(); ++index) {
    const std::uint8_t parent_choice = in.byte();
    const std::size_t parent = parent_choice == 0 || trees.model.empty()
                                   ? SIZE_MAX
                                   : (parent_choice - 1u) % trees.model.size();
    const std::uint8_t fault_choice = in.byte();  // read in every build: one input format
    const Call call = decode(in);
    mxml_node_t *parent_handle = parent == SIZE_MAX ? nullptr : trees.handles[parent];
#ifdef ZUNMXML_FUZZ_FAULTS
    watch_with_fault(fault_choice);
    mxml_node_t *result = invoke(parent_handle, call);
    allocation_watch_pause();
    const bool fault = allocation_failures() > 0;
#else
    mxml_node_t *result = invoke(parent_handle, call);
    const bool fault = false;
    static_cast<void>(fault_choice);
#endif
    record(trees, result, call.name == nullptr || fault, parent, call, index);
  }
  for (std::size_t root : trees.roots) {
    mxml_node_t *reference = build_reference(trees, root, nullptr);
    const std::string made = saved(trees.handles[root]);
    const std::string expected = saved(reference);
    if (made != expected) {
      std::fprintf(stderr, "made:  %s\nmodel: %s\n", made.c_str(), expected.c_str());
      mismatch("a tree differs from its model", root);
    }
    zunmxml_test::delete_leaf_first(reference);
    zunmxml_test::delete_leaf_first(trees.handles[root]);
  }
#ifdef ZUNMXML_FUZZ_FAULTS
  if (allocation_live_blocks() != 0 || allocation_table_overflowed() != 0) {
    std::fprintf(stderr, "api_sequence_fuzzer: %zu blocks left allocated; the allocations and releases:\n",
                 allocation_live_blocks());
    allocation_log_write(stderr);
    std::abort();
  }
  allocation_watch_forget();
#endif
  return 0;
}
