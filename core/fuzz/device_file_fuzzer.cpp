// Fuzz target over device.json as it is read back from the data folder. Nothing
// crashes; the file reads as its text does (a text that does not read is the empty
// record); a record written and read again is the same record; and remembering an
// account's device over whatever the file held leaves that device current and the
// other accounts' entries as they were read.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "device/device_file.h"

using namespace murmelo::core;

namespace {

// One folder for the run, removed at its end; in memory where the system has such a
// folder, since every save flushes to the disk.
struct Folder {
  std::filesystem::path path;
  Folder() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "vy-device-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& device_path() {
  static const Folder folder;
  static const std::filesystem::path path = folder.path / "device.json";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto& path = device_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(in.data(), static_cast<std::streamsize>(in.size()));
    if (!out) std::abort();
  }
  const DeviceFile read = parse_device_file(path);
  if (!(read == read_device_file_text(in).value_or(DeviceFile{}))) std::abort();
  auto again = read_device_file_text(device_file_json(read));
  if (!again || !(*again == read)) std::abort();

  static const Uuid user = *Uuid::parse("0b8f3c1e-5d2a-4e6f-9a7b-1c2d3e4f5a6b");
  static const Uuid device = *Uuid::parse("7e6d5c4b-3a29-4817-8f6e-5d4c3b2a1908");
  remember_user_device(path, user, device);
  DeviceFile after = parse_device_file(path);
  DeviceFile expected = read;
  expected.device_id = device;
  expected.by_user.insert_or_assign(user, device);
  if (!(after == expected)) std::abort();
  return 0;
}
