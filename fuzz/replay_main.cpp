// SPDX-License-Identifier: Apache-2.0
// Runs the fuzzer's checks over files or folders of inputs, without libFuzzer,
// so that the seed corpus is a regression test on every compiler and target.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

// Each path given is walked down to its files, whose bytes go through this function in one
// process. A mismatch aborts there, so the first one ends the run; the counts returned below cover
// only paths that could not be read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

int replay_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return 1;
  }
  // The extra parentheses keep this from parsing as a function declaration.
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  return 0;
}

int replay(const std::string &path, int &inputs) {
  struct stat info {};
  // A path that stat fails on goes to replay_file too, which reports it.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    ++inputs;
    return replay_file(path);
  }
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
    return 1;
  }
  int failures = 0;
  for (dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    // Skips "." and "..", which would recurse endlessly, and hidden entries.
    if (entry->d_name[0] != '.') {
      failures += replay(path + "/" + entry->d_name, inputs);
    }
  }
  closedir(dir);
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  int failures = 0;
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    failures += replay(argv[i], inputs);
  }
  std::printf("replayed %d inputs\n", inputs);
  // An empty folder gives 0 failures but 0 inputs, so exits 1.
  return failures == 0 && inputs > 0 ? 0 : 1;
}
