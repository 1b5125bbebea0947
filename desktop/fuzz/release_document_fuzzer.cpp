// Fuzz target over the update feed's release document. Any text is read or refused
// without a crash, and a release read is written as a document again (its signature
// file in base64) that reads as the same release.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "json/base64.h"
#include "updater/release.h"

using namespace vy::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string platform = "linux-x86_64";
  auto release = read_release(std::string_view(reinterpret_cast<const char*>(data), size), platform);
  if (!release) return 0;
  boost::json::object entry;
  entry["url"] = release->url;
  entry["signature"] = murmelo::json::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(release->signature.data()), release->signature.size()));
  boost::json::object platforms;
  platforms[platform] = std::move(entry);
  boost::json::object doc;
  doc["version"] = release->version;
  doc["critical"] = release->critical;
  if (release->min_version) doc["min_version"] = *release->min_version;
  doc["platforms"] = std::move(platforms);
  auto again = read_release(boost::json::serialize(doc), platform);
  if (!again || again->version != release->version || again->url != release->url ||
      again->signature != release->signature || again->critical != release->critical ||
      again->min_version != release->min_version)
    std::abort();
  return 0;
}
