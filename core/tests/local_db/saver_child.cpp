// Saves the saver's snapshots into state.db one after another, from the step given,
// and tells each finished save on standard output; the durability test kills it.
// Arguments: the data folder, the first step.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "local_db/snapshot.h"
#include "saver_snapshots.h"

int main(int argc, char** argv) {
  using namespace murmelo::core;
  if (argc != 3) return 2;
  const std::filesystem::path folder = argv[1];
  const auto key = testing::saver_key();
  LocalStore store;
  for (std::uint32_t k = static_cast<std::uint32_t>(std::stoul(argv[2]));; ++k) {
    auto saved = store_snapshot_row(folder, store, LocalKey(key), testing::saver_snapshot(k));
    if (!saved) {
      std::fprintf(stderr, "save %u failed: %s\n", k, saved.error().text().c_str());
      return 1;
    }
    std::printf("%u\n", k);
    std::fflush(stdout);
  }
}
