// File failures of the encrypted-file code: one code, one warning each.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <filesystem>
#include <system_error>

#include "file_crypto/file_errors.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

// TearDown pops the last sink on the logger, which is the one SetUp pushed as long as a test adds
// none after it.
class E2eFileError : public ::testing::Test {
 protected:
  void SetUp() override { log->sinks().push_back(sink); }
  void TearDown() override {
    log->sinks().pop_back();
    // One test raises the level to err; putting info back keeps a later test on the same logger
    // from losing its warnings.
    log->set_level(spdlog::level::info);
  }
  // The ring keeps the newest eight lines and drops older ones, so a test that counts lines must
  // log no more than eight.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  std::shared_ptr<spdlog::logger> log = logging::logger(kE2eFilesTarget);
};

TEST_F(E2eFileError, EachFailureIsLoggedWithItsOwnTextAndGivesOneCode) {
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
  EXPECT_EQ(client_error_code(e2e_file_error(missing)), "e2e.file");
  EXPECT_EQ(client_error_code(e2e_file_error(full)), "e2e.file");
  // Only the exception's code is passed on, so the operation name "rename" never reaches the
  // function.
  const std::filesystem::filesystem_error rename("rename", std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(e2e_file_error(rename.code()), ClientError::code("e2e.file"));

  // The ring gives its lines oldest first, so lines[0] belongs to the missing file and lines[1] to
  // the full disk.
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("e2e file error=" + missing.message()), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("e2e file error=" + full.message()), std::string::npos) << lines[1];
  EXPECT_NE(lines[0].find("warn"), std::string::npos) << lines[0];
}

TEST_F(E2eFileError, WithWarningsOffNothingIsLoggedAndTheCodeStays) {
  // err ranks above warn, so the logger drops the warning before it reaches the sink.
  log->set_level(spdlog::level::err);
  EXPECT_EQ(client_error_code(e2e_file_error(std::string_view("disk full"))), "e2e.file");
  EXPECT_TRUE(sink->last_formatted().empty());
}

}  // namespace
}  // namespace murmelo::core
