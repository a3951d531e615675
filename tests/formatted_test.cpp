// SPDX-License-Identifier: Apache-2.0
// zunmxmlNewElementTextf: what it formats, and that every formatted text is
// released exactly once, from the library's own source location.
#include "tree_checks.h"

#include <svctl_testing.h>
#include <zuncsock_testing.h>

#include <climits>
#include <cstdint>
#include <ostream>

#ifndef ZUNMXML_RELEASE_LINE
#error "ZUNMXML_RELEASE_LINE: the line of the releasing call, found by the build"
#endif

namespace zunmxml_test {
namespace {

// Runs zunmxmlNewElementTextf over a table of formats, and over null or failing input, checking
// both the tree it builds and the fate of the temporary formatted text. A ReleaseWatch made just
// before the call remembers the testing counters of the formatting and releasing libraries, so
// later differences belong to that call. The parameterized tests build under a parent and
// detached; the failure tests compare the parent's saved bytes before and after, so a half-made
// element would show.
constexpr char kReleaseFile[] = "sharedlibs/zunmxml/zunmxml.cpp";

// Counts formatting and releases on this thread across one call.
class ReleaseWatch {
 public:
  // The counters are not reset, only remembered, so construct the watch before the call under test
  // and after any setup that might format or release.
  ReleaseWatch()
      : formats_before_(zuncsock_testing_formats()), releases_before_(svctl_testing_releases()) {}

  unsigned long formats() const { return zuncsock_testing_formats() - formats_before_; }
  unsigned long releases() const { return svctl_testing_releases() - releases_before_; }

  // One text formatted, and that very block released once, from the library.
  ::testing::AssertionResult released_once() const {
    if (formats() != 1 || releases() != 1) {
      return ::testing::AssertionFailure() << formats() << " formatted, " << releases()
                                           << " released";
    }
    svctl_testing_release release{};
    // The old release count doubles as the zero-based index of the first release after
    // construction: with 3 releases before, index 3 is the fourth. The count check above ensures
    // that it is also the sole new one.
    if (svctl_testing_release_at(releases_before_, &release) == 0) {
      return ::testing::AssertionFailure() << "release not kept";
    }
    if (release.block != zuncsock_testing_last_text()) {
      return ::testing::AssertionFailure() << "released a block that was not the formatted text";
    }
    // The null test must come first, because building a std::string from a null pointer is
    // undefined.
    if (release.file == nullptr || std::string(release.file) != kReleaseFile ||
        release.line != ZUNMXML_RELEASE_LINE) {
      return ::testing::AssertionFailure()
             << "released from " << (release.file ? release.file : "(null)") << ":"
             << release.line << ", expected " << kReleaseFile << ":" << ZUNMXML_RELEASE_LINE;
    }
    return ::testing::AssertionSuccess();
  }

 private:
  unsigned long formats_before_;
  unsigned long releases_before_;
};

// One row of the table. The make member is a plain function pointer, so the lambdas assigned to it
// cannot capture; the strings they use must be literals or globals.
struct FormatCase {
  const char *label;
  mxml_node_t *(*make)(mxml_node_t *parent);
  std::string text;
};

// Lets GoogleTest print the label for a parameter instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const FormatCase &c) { return out << c.label; }

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so new
// labels must follow that too.
std::string case_name(const ::testing::TestParamInfo<FormatCase> &info) {
  return info.param.label;
}

// These strings must stay above kFormatCases: its expected texts are copied from them during
// initialization, which runs in order of definition within a source file.
const std::string kLongText(1000, 'L');
const std::string kFitsBuffer(255, 'b');   // with its NUL, just fits a 256-byte buffer
const std::string kOverBuffer(256, 'o');   // one more: takes the second pass

// Mixed argument kinds matter on 32-bit ARM: variadic doubles and 64-bit
// integers go in aligned core-register pairs, unlike plain ints.
const FormatCase kFormatCases[] = {
    {"integers_and_strings",
     [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%d-%s-%u", -42, "abc", 7u); },
     "-42-abc-7"},
    {"empty_result", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s", ""); }, ""},
    {"literal_only", [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "100%%"); }, "100%"},
    {"int_double_int",
     [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%d %.3f %d", 1, 3.14159, 2); },
     "1 3.142 2"},
    {"wide_integers",
     [](mxml_node_t *p) {
       // The first two numbers do not fit in 32 bits and the last is the 64-bit minimum, so a
       // truncated or misaligned argument changes the text. The cast gives %jd the exact type it
       // requires.
       return zunmxmlNewElementTextf(p, "f", 0, "%c%lld/%llu/%jd", 'x', -9000000000LL,
                                     18446744073709551615ULL, static_cast<intmax_t>(INT64_MIN));
     },
     "x-9000000000/18446744073709551615/-9223372036854775808"},
    {"int_limits",
     [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%d %d %x", INT_MIN, INT_MAX, 0xbeefu); },
     "-2147483648 2147483647 beef"},
    {"fits_short_buffer",
     [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s", kFitsBuffer.c_str()); },
     kFitsBuffer},
    {"just_over_short_buffer",
     [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s", kOverBuffer.c_str()); },
     kOverBuffer},
    {"long_text",
     [](mxml_node_t *p) { return zunmxmlNewElementTextf(p, "f", 0, "%s|%d", kLongText.c_str(), 5); },
     kLongText + "|5"},
};

class Formatted : public ParentWithChildren, public ::testing::WithParamInterface<FormatCase> {};

// The element belongs to parent_, so the fixture's TearDown frees it with the parent.
TEST_P(Formatted, UnderParentGivesOneTextChildAndReleasesOnce) {
  ReleaseWatch watch;
  mxml_node_t *element = GetParam().make(parent_);
  EXPECT_TRUE(is_complete(element, parent_, text_element("f", GetParam().text.c_str())));
  EXPECT_TRUE(watch.released_once());
}

// With no parent, the test owns the element and must delete it. Its text is compared after the
// release has been confirmed, so the element must not depend on the released block.
TEST_P(Formatted, DetachedIsCompleteAndAlreadyReleased) {
  ReleaseWatch watch;
  mxml_node_t *element = GetParam().make(nullptr);
  EXPECT_TRUE(watch.released_once());
  EXPECT_TRUE(is_complete(element, nullptr, text_element("f", GetParam().text.c_str())));
  mxmlDelete(element);
}

INSTANTIATE_TEST_SUITE_P(Formats, Formatted, ::testing::ValuesIn(kFormatCases), case_name);

using FormattedFailure = ParentWithChildren;

// The expected count of 0 relies on a failed formatting not being counted.
TEST_F(FormattedFailure, FailedFormattingMakesNothingAndReleasesNothing) {
  const std::string before = saved(parent_);
  ReleaseWatch watch;
  zuncsock_testing_fail_next_format();
  EXPECT_EQ(zunmxmlNewElementTextf(parent_, "f", 0, "%d", 1), nullptr);
  EXPECT_EQ(watch.formats(), 0u);
  EXPECT_EQ(watch.releases(), 0u);
  EXPECT_EQ(saved(parent_), before);
}

// The text is expected to be formatted before the missing name makes the call fail, so the error
// path has to release it as well.
TEST_F(FormattedFailure, NullNameStillReleasesTheTextOnce) {
  const std::string before = saved(parent_);
  ReleaseWatch watch;
  EXPECT_EQ(zunmxmlNewElementTextf(parent_, nullptr, 0, "%s", "lost"), nullptr);
  EXPECT_TRUE(watch.released_once());
  EXPECT_EQ(saved(parent_), before);
}

TEST_F(FormattedFailure, NullFormatMakesNothingAndReleasesNothing) {
  const std::string before = saved(parent_);
  ReleaseWatch watch;
  // Passing the null through a variable makes the format a non-literal, hence the warnings
  // silenced around the call.
  const char *no_format = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  EXPECT_EQ(zunmxmlNewElementTextf(parent_, "f", 0, no_format), nullptr);
#pragma GCC diagnostic pop
  EXPECT_EQ(watch.formats(), 0u);
  EXPECT_EQ(watch.releases(), 0u);
  EXPECT_EQ(saved(parent_), before);
}

// An empty string still counts as a value and yields one text child, while a null text means no
// value at all.
TEST(FormattedVersusPlain, EmptyFormatGivesAChildWhereNullTextGivesNone) {
  mxml_node_t *formatted = zunmxmlNewElementTextf(nullptr, "e", 0, "%s", "");
  mxml_node_t *plain = zunmxmlNewElementText(nullptr, "e", 0, nullptr);
  EXPECT_EQ(child_count(formatted), 1);
  EXPECT_EQ(child_count(plain), 0);
  mxmlDelete(formatted);
  mxmlDelete(plain);
}

}  // namespace
}  // namespace zunmxml_test
