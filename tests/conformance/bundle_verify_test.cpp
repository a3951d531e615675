// SPDX-License-Identifier: Apache-2.0
// The device check's own SHA-256, its reading of a bundle's SHA256SUMS and of
// minisign's files: FIPS 180-4's examples, each way a bundle can differ from
// the one made, and each way a signature or key file can differ from what
// minisign writes.  (Whether a signature verifies is bundle_check_test's,
// with keys and signatures made by minisign itself.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bundle_verify.h"
#include "minisign.h"

namespace {

// Tests a SHA-256, a bundle verifier and the two minisign parsers with inputs built in the tests
// themselves, against exact results or a piece of the reported problem. digest() runs the start,
// add, finish sequence and is itself held to known digests first, because the Bundle fixture
// builds SHA256SUMS with it. Each Bundle test begins from a fresh valid folder, damages it, and
// reads the outcome through verify(), where an empty string means success. The minisign tests
// assemble file text with base64() and bytes_from(), then change one part at a time.
std::string digest(const std::string &bytes) {
  sha256 hash;
  char hex[SHA256_HEX];
  sha256_start(&hash);
  sha256_add(&hash, bytes.data(), bytes.size());
  sha256_finish(&hash, hex);
  return hex;
}

// The lengths matter as much as the digests. The 56-byte message leaves too little room in its
// 64-byte block for the padding byte and the 8-byte length (56 + 1 + 8 = 65), so a second block is
// needed. A million bytes is exactly 15625 blocks, so there the padding fills a block of its own.
TEST(Sha256, GivesTheDigestsOfFips180_4) {
  struct Case {
    std::string message;
    const char *digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(digest(c.message), c.digest) << c.message.size() << " bytes";
  }
}

// Fed in pieces of every size, the digest is the digest of the whole.
TEST(Sha256, DoesNotDependOnHowTheBytesArrive) {
  std::string message;
  // Multiplying by 7 and keeping the low byte gives 256 different values before any repeats, so a
  // lost, doubled or swapped piece changes the message. At 300 bytes it is four whole blocks and
  // 44 bytes over.
  for (int i = 0; i < 300; ++i) { message += static_cast<char>(i * 7); }
  const std::string whole = digest(message);
  // Sizes 1 to 130 run from below one 64-byte block to past two, so a piece can fall short of a
  // block boundary, meet it or cross it.
  for (size_t piece = 1; piece <= 130; ++piece) {
    sha256 hash;
    char hex[SHA256_HEX];
    sha256_start(&hash);
    for (size_t at = 0; at < message.size(); at += piece) {
      // The last piece may be short: in pieces of 130 the 300 bytes arrive as 130, 130 and 40.
      sha256_add(&hash, message.data() + at, std::min(piece, message.size() - at));
    }
    sha256_finish(&hash, hex);
    ASSERT_EQ(whole, hex) << "pieces of " << piece;
  }
}

// A bundle of three files in two folders, as made, in a folder of its own.
class Bundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so this has to be an array that can be
    // changed, not a pointer to a literal.
    char pattern[] = "/tmp/zunmxml-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mkdir((dir_ + "/lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
    write("check", "#!/bin/sh\n");
    // The literal is split because a hex escape takes as many hex digits as follow, and the E of
    // ELF is one. The length 12 counts the 0x7f byte and the 11 characters after it.
    write("lib/libzunmxml.so.1", std::string("\x7f" "ELF library", 12));
    write("bin/zunmxml-conformance", "program");
    sums_ = line("bin/zunmxml-conformance") + line("check") + line("lib/libzunmxml.so.1");
    write("SHA256SUMS", sums_);
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0); }

  // Writes a file and remembers its bytes for line(). Writing a path again does not touch sums_,
  // which is how a test makes a file disagree with its listed digest. The stream is a temporary,
  // so the file is closed before the next statement reads it. The folder must exist already.
  void write(const std::string &path, const std::string &bytes) {
    std::ofstream(dir_ + "/" + path, std::ios::binary) << bytes;
    if (path != "SHA256SUMS") { files_[path] = bytes; }
  }
  // Makes one line as sha256sum writes it: 64 hex digits, two spaces, the path, a newline. The
  // path must have gone through write() before, or the digest is that of no bytes.
  std::string line(const std::string &path) { return digest(files_[path]) + "  " + path + "\n"; }

  // The problem bundle_verify reports, or "" when it verified every file.
  std::string verify() {
    char hex[SHA256_HEX];
    char problem[512] = "";
    int files = bundle_verify(dir_.c_str(), hex, problem, sizeof problem);
    // A negative result means refused, with the reason in problem. Otherwise the result is the
    // number of listed files, three in every bundle expected to pass here, and hex holds the
    // digest of SHA256SUMS itself.
    if (files >= 0) {
      EXPECT_EQ(files, 3);
      EXPECT_EQ(std::string(hex), digest(sums_));
      return "";
    }
    return problem;
  }

  // The bundle's folder, without a slash at the end.
  std::string dir_;
  // SHA256SUMS as SetUp made it; the tests damage copies and leave this alone.
  std::string sums_;
  // The bytes last written to each path, SHA256SUMS left out. The deep-folder test makes the
  // bundle a second time from it.
  std::map<std::string, std::string> files_;
};

TEST_F(Bundle, AsMadeVerifies) { EXPECT_EQ(verify(), ""); }

// Each damage to SHA256SUMS itself, each refused with the reason.
TEST_F(Bundle, RefusesEverySha256sumsThatIsNotExactlyAsMade) {
  struct Case {
    const char *what;
    std::string sums;
    const char *problem;
  };
  const std::string good = sums_;
  std::string not_hex = good;
  not_hex[3] = 'u';  // GNU sha256sum -c skips such a line and succeeds
  std::string upper = good;
  // Whatever the true digit was, the refusal expected is about the line's form, so no digest has
  // to be compared to reach it.
  upper[0] = 'A';
  std::string one_space = good;
  // Index 64 is the first byte after the 64 digits, so this takes one of the two spaces away.
  one_space.erase(64, 1);
  const Case cases[] = {
      {"a digit that is no hex digit", not_hex, "line 1 is not a SHA-256"},
      {"an uppercase digit", upper, "line 1 is not a SHA-256"},
      {"one space", one_space, "line 1 is not a SHA-256"},
      {"no final newline", good.substr(0, good.size() - 1), "line 3 does not end in a newline"},
      {"an empty file", "", "empty"},
      {"a blank line", good + "\n", "line 4 is not a SHA-256"},
      {"a line twice", good + good.substr(0, good.find('\n') + 1), "lists bin/zunmxml-conformance twice"},
      {"a path out of the bundle", good + std::string(64, '0') + "  ../etc/passwd\n", "line 4 does not name"},
      {"an absolute path", good + std::string(64, '0') + "  /etc/passwd\n", "line 4 does not name"},
      {"a file listed, not there", good + std::string(64, '0') + "  lib/gone\n", "lib/gone: listed in SHA256SUMS, missing"},
      {"a line lost", good.substr(good.find('\n') + 1), "bin/zunmxml-conformance: not listed"},
  };
  for (const Case &c : cases) {
    // Each row replaces the whole of SHA256SUMS and the three files stay as made, so nothing has
    // to be put back between rows.
    write("SHA256SUMS", c.sums);
    EXPECT_NE(verify().find(c.problem), std::string::npos) << c.what << ": " << verify();
  }
}

TEST_F(Bundle, RefusesAFileThatIsNotAsMade) {
  // One letter differs and the length is still 12 bytes, so a comparison of sizes would miss it.
  write("lib/libzunmxml.so.1", std::string("\x7f" "ELF librarz", 12));
  EXPECT_NE(verify().find("lib/libzunmxml.so.1: its SHA-256 is not the one in SHA256SUMS"), std::string::npos);
}

TEST_F(Bundle, RefusesAFileNotListed) {
  // The listed lib/libzunmxml.so.1 is the beginning of this name, so a match by prefix would let
  // the extra file through.
  write("lib/libzunmxml.so.1.0.0", "another copy");
  EXPECT_NE(verify().find("lib/libzunmxml.so.1.0.0: not listed in SHA256SUMS"), std::string::npos);
}

// A folder is the bundle's only where a listed file lies below it.
TEST_F(Bundle, RefusesAFolderThatHoldsNoListedFile) {
  struct Case {
    const char *what;
    // Parents come before children, since mkdir makes one level at a time. The first is also the
    // one removed after the row, with all below it.
    std::vector<std::string> folders;
    const char *problem;
  };
  const Case cases[] = {
      {"an empty folder beside the library", {"lib/libmxml.so.1"}, "lib/libmxml.so.1/: a folder that holds no file listed"},
      {"an empty folder at the top", {"standins"}, "standins/: a folder that holds no file listed"},
      {"empty folders in an extra one", {"extra", "extra/deeper"}, "extra/deeper/: a folder that holds no file listed"},
  };
  for (const Case &c : cases) {
    for (const std::string &folder : c.folders) { ASSERT_EQ(mkdir((dir_ + "/" + folder).c_str(), 0755), 0) << c.what; }
    EXPECT_NE(verify().find(c.problem), std::string::npos) << c.what << ": " << verify();
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "/" + c.folders.front() + "'").c_str()), 0);
    // Verifying again shows that the folder was the sole cause of the refusal, and that the next
    // row starts from the bundle as made.
    EXPECT_EQ(verify(), "") << c.what << ", taken away";
  }
}

// A bundle deeper than any path the system takes whole, entered one folder
// at a time as the check enters it: verified as ".", and named by its folder.
TEST_F(Bundle, VerifiesABundleOfAnyPathLengthFromItsFolder) {
  const std::string part(250, 'd');
  // The working folder belongs to the whole process, so a descriptor to the first one is kept to
  // return by. It needs no path, however deep the test has gone.
  const int back = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  size_t depth = dir_.size();
  // Each level adds 251 bytes, a slash and a name of 250. With a PATH_MAX of 4096 and the 26 bytes
  // of dir_, 16 levels reach 4042 and the 17th reaches 4293.
  while (depth <= PATH_MAX) {
    ASSERT_EQ(mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    depth += 1 + part.size();
  }
  const std::string name = "zunmxml-device-1.1.0-armhf";
  ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
  ASSERT_EQ(chdir(name.c_str()), 0);
  ASSERT_EQ(mkdir("lib", 0755), 0);
  ASSERT_EQ(mkdir("bin", 0755), 0);
  // The names are relative to the folder just entered; a full path to it would be longer than one
  // call accepts.
  for (const auto &file : files_) { std::ofstream(file.first, std::ios::binary) << file.second; }
  std::ofstream("SHA256SUMS", std::ios::binary) << sums_;
  char hex[SHA256_HEX];
  char problem[512] = "";
  char shown[BUNDLE_MAX_NAME_BYTES];
  EXPECT_EQ(bundle_verify(".", hex, problem, sizeof problem), 3) << problem;
  EXPECT_EQ(std::string(bundle_name(".", shown, sizeof shown)), name);
  EXPECT_EQ(fchdir(back), 0);
  close(back);
}

// The name a bundle is shown under is its folder's, every byte of it.
TEST_F(Bundle, NamesTheFolderByEveryByteOfItsName) {
  // A newline at either end is lost by tools that trim or read lines. A colon separates the
  // entries of a library search path, and $LIB is a token the dynamic loader expands.
  const char *const names[] = {"zunmxml-device-1.1.0-armhf", "ends in a newline\n", "a:b $LIB c", "\nstarts with one"};
  const int back = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  char shown[BUNDLE_MAX_NAME_BYTES];
  for (const char *name : names) {
    const std::string folder = dir_ + "/" + name;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << name;
    // The slash at the end must not turn the name into an empty one.
    EXPECT_EQ(std::string(bundle_name((folder + "/").c_str(), shown, sizeof shown)), name);
    // The path is absolute, so it does not matter that the round before left the process in
    // another folder.
    ASSERT_EQ(chdir(folder.c_str()), 0) << name;
    EXPECT_EQ(std::string(bundle_name(".", shown, sizeof shown)), name);
  }
  // Leaves the bundle before TearDown deletes it, or later tests would run in a folder that is
  // gone.
  EXPECT_EQ(fchdir(back), 0);
  close(back);
}

TEST_F(Bundle, RefusesALinkInPlaceOfAFile) {
  ASSERT_EQ(unlink((dir_ + "/check").c_str()), 0);
  // The target is a file that exists in the bundle, so the link does not dangle. It has to be
  // refused for being a link, not for a missing file or a wrong digest.
  ASSERT_EQ(symlink("bin/zunmxml-conformance", (dir_ + "/check").c_str()), 0);
  EXPECT_NE(verify().find("check: not a regular file"), std::string::npos);
}

// SHA256SUMS.minisig is the one file SHA256SUMS cannot list: taken unlisted
// at the top as a regular file, whatever it holds; nothing else is.
TEST_F(Bundle, TakesItsSignatureUnlistedAndNothingElse) {
  struct Case {
    const char *what;
    std::string path;
    bool link;
    const char *problem;  // "" where it verifies
  };
  const Case cases[] = {
      {"the signature, at the top", "SHA256SUMS.minisig", false, ""},
      {"the signature's name below the top", "lib/SHA256SUMS.minisig", false, "lib/SHA256SUMS.minisig: not listed"},
      {"a name that begins like it", "SHA256SUMS.minisig.old", false, "SHA256SUMS.minisig.old: not listed"},
      {"a link under its name", "SHA256SUMS.minisig", true, "SHA256SUMS.minisig: not a regular file"},
  };
  for (const Case &c : cases) {
    const std::string path = dir_ + "/" + c.path;
    if (c.link) {
      ASSERT_EQ(symlink("SHA256SUMS", path.c_str()), 0) << c.what;
    } else {
      // Written directly and not with write(), so the fixture's record keeps just the listed
      // files.
      std::ofstream(path, std::ios::binary) << "anything at all";
    }
    const std::string problem = verify();
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
    // The first and last rows use the same path, and symlink fails where a name is already taken.
    ASSERT_EQ(unlink(path.c_str()), 0) << c.what;
  }
  // Listing the signature is refused for the listing itself: the file was unlinked above, yet the
  // problem expected is not that it is missing.
  write("SHA256SUMS", sums_ + std::string(64, '0') + "  SHA256SUMS.minisig\n");
  EXPECT_NE(verify().find("SHA256SUMS: lists SHA256SUMS.minisig"), std::string::npos) << verify();
}

// The sums check runs on SHA256SUMS's bytes before any line is believed,
// and its refusal is told apart from damage.
TEST_F(Bundle, RunsTheSumsCheckFirstOnTheBytesRead) {
  struct Seen {
    std::string bytes;
    bool refuse;
  };
  // A lambda that captures nothing converts to a plain function pointer, so its state travels
  // through context. It returns 0 to let the verification go on and a negative number, with
  // problem filled in, to stop it.
  const auto check = [](void *context, int, const char *sums, size_t length, char *problem, size_t size) {
    Seen *seen = static_cast<Seen *>(context);
    // The length is used so that the copy does not depend on a NUL after the bytes.
    seen->bytes.assign(sums, length);
    if (!seen->refuse) { return 0; }
    snprintf(problem, size, "refused");
    return -1;
  };
  char hex[SHA256_HEX];
  char problem[512] = "";
  Seen seen{"", false};
  EXPECT_EQ(bundle_verify_checked(dir_.c_str(), check, &seen, hex, problem, sizeof problem), 3) << problem;
  EXPECT_EQ(seen.bytes, sums_);
  // These bytes would also fail as a first line. Getting the callback's own text back, with -2 as
  // the result, shows that it ran before the lines were read.
  write("SHA256SUMS", "not a line of sums\n");
  seen.refuse = true;
  EXPECT_EQ(bundle_verify_checked(dir_.c_str(), check, &seen, hex, problem, sizeof problem), -2);
  EXPECT_STREQ(problem, "refused");
}

// minisign's files, made here byte by byte as minisign lays them out.
std::string base64(const std::string &bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Three bytes become four digits of 6 bits. A last group of n bytes gives n + 1 digits and then
  // '=': the single byte "a" (0x61) gives 24 and 16, so "YQ==".
  for (size_t at = 0; at < bytes.size(); at += 3) {
    const size_t count = std::min<size_t>(3, bytes.size() - at);
    unsigned long bits = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended over the bits already
    // collected. Missing bytes count as zero, which leaves the unused bits of the last digit
    // clear.
    for (size_t i = 0; i < 3; ++i) { bits = (bits << 8) | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u); }
    for (size_t i = 0; i < 4; ++i) { out += i <= count ? kDigits[(bits >> (18 - 6 * i)) & 63] : '='; }
  }
  return out;
}

// Gives count consecutive byte values. Within one file the fields start at values far enough apart
// not to overlap, so a parser that reads from the wrong offset returns visibly wrong bytes.
std::string bytes_from(int first, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) { out += static_cast<char>(first + static_cast<int>(i)); }
  return out;
}

struct SignatureParts {
  std::string untrusted = "untrusted comment: signature from minisign secret key";
  std::string algorithm = "ED";
  std::string id = bytes_from(1, 8);
  std::string signature = bytes_from(0x20, 64);
  std::string trusted = "trusted comment: zunmxml-device-1.1.0-armhf, source revision 0123abc";
  std::string global = bytes_from(0x70, 64);
  std::string text() const {
    return untrusted + "\n" + base64(algorithm + id + signature) + "\n" + trusted + "\n" + base64(global) + "\n";
  }
};

TEST(MinisignSignature, ReadsWhatMinisignWrites) {
  for (const char *algorithm : {"ED", "Ed"}) {
    SignatureParts parts;
    parts.algorithm = algorithm;
    const std::string text = parts.text();
    minisign_signature signature;
    // The parser returns nullptr on success and otherwise the text of the problem.
    ASSERT_EQ(minisign_parse_signature(text.data(), text.size(), &signature), nullptr) << algorithm;
    // The case of the second letter is the whole difference: "ED" is the prehashed form, "Ed" is
    // not.
    EXPECT_EQ(signature.prehashed, algorithm[1] == 'D');
    EXPECT_EQ(std::string(reinterpret_cast<char *>(signature.id), 8), parts.id);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(signature.signature), 64), parts.signature);
    // The comment comes back without its prefix and is read by its length.
    EXPECT_EQ(std::string(signature.trusted_comment, signature.trusted_comment_length),
              parts.trusted.substr(strlen("trusted comment: ")));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(signature.global_signature), 64), parts.global);
  }
}

TEST(MinisignSignature, RefusesEveryFileThatIsNotAsMinisignWritesIt) {
  struct Case {
    const char *what;
    std::string text;
    const char *problem;
  };
  const std::string good = SignatureParts().text();
  const size_t line2 = good.find('\n') + 1;
  // Builds a file that is right except for one part. The parts are encoded after the change, so a
  // shortened field is still valid base64 of the wrong size.
  const auto with = [](void (*change)(SignatureParts &)) {
    SignatureParts parts;
    change(parts);
    return parts.text();
  };
  std::string bad_digit = good;
  bad_digit[line2 + 10] = '!';
  // 74 bytes: the last digit before the '=' has 2 unused bits, set here.
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string padding_bits = good;
  char &last = padding_bits[line2 + 98];
  // With the unused bits clear, the next digit in the alphabet sets the lower one. The signature
  // ends in 0x5e 0x5f, so the last digit is '8' (60) and becomes '9' (61). A lenient decoder would
  // read the same 74 bytes from both.
  last = digits[digits.find(last) + 1];
  std::string crlf = good;
  crlf.insert(good.find('\n', line2), "\r");
  const Case cases[] = {
      {"no untrusted comment", good.substr(line2), "line 1 is not an untrusted comment"},
      {"an algorithm of no name", with([](SignatureParts &p) { p.algorithm = "Ex"; }), "unknown algorithm"},
      {"a key ID short", with([](SignatureParts &p) { p.id.resize(7); }), "line 2 is not the base64"},
      {"a digit that is no base64", bad_digit, "line 2 is not the base64"},
      {"the padding's bits set", padding_bits, "line 2 is not the base64"},
      {"a line ending in CR LF", crlf, "line 2 is not the base64"},
      {"no trusted comment prefix", with([](SignatureParts &p) { p.trusted = "trusted: x"; }), "line 3 is not a trusted"},
      {"a global signature short", with([](SignatureParts &p) { p.global.resize(63); }), "line 4 is not the base64"},
      {"cut inside its last line", good.substr(0, good.size() - 10), "ends before its global signature"},
      {"cut after its signature", good.substr(0, good.find('\n', line2) + 1), "ends before its trusted comment"},
      {"empty", "", "line 1 is not an untrusted comment"},
      {"a line after the last", good + "\n", "goes on after its global signature"},
      {"a NUL byte in a comment", with([](SignatureParts &p) { p.untrusted += std::string(1, '\0'); }), "NUL"},
  };
  for (const Case &c : cases) {
    minisign_signature signature;
    const char *problem = minisign_parse_signature(c.text.data(), c.text.size(), &signature);
    // Must stop the test here, because the next line builds a string from the pointer.
    ASSERT_NE(problem, nullptr) << c.what;
    EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

TEST(MinisignKey, ReadsAPublicKeyFileAndRefusesAnythingElse) {
  // Every byte has its top bit set, which would show a sign extension in the hex form.
  const std::string id = bytes_from(0xf8, 8);
  const std::string key = bytes_from(0x40, 32);
  const std::string comment = "untrusted comment: minisign public key 0102030405060708\n";
  const std::string good = comment + base64("Ed" + id + key) + "\n";
  minisign_key parsed;
  ASSERT_EQ(minisign_parse_key(good.data(), good.size(), &parsed), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(parsed.id), 8), id);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(parsed.public_key), 32), key);
  char hex[MINISIGN_KEY_ID_HEX];
  minisign_key_id_hex(parsed.id, hex);
  EXPECT_STREQ(hex, "FFFEFDFCFBFAF9F8");  // little-endian, as minisign prints it

  struct Case {
    const char *what;
    std::string text;
    const char *problem;
  };
  const Case cases[] = {
      {"a signature in its place", SignatureParts().text(), "line 2 is not the base64 of a minisign public key"},
      {"another algorithm", comment + base64("EC" + id + key) + "\n", "another algorithm"},
      {"no final newline", good.substr(0, good.size() - 1), "line 2 is not a key"},
      {"a line after the key", good + "untrusted comment: x\n", "goes on after its key"},
      {"the key alone", base64("Ed" + id + key) + "\n", "line 1 is not an untrusted comment"},
  };
  for (const Case &c : cases) {
    const char *problem = minisign_parse_key(c.text.data(), c.text.size(), &parsed);
    ASSERT_NE(problem, nullptr) << c.what;
    EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
