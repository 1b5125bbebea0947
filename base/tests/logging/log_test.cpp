/*
 * Checks how a log filter is built from an environment value and which records it then lets
 * through. A table feeds each value to Filter::from_env_value and asks enabled() one question;
 * separate tests cover the highest level, the colour switch and real output. Parsing is all or
 * nothing: Filter::parse returns no filter for a value with a bad piece, and from_env_value then
 * falls back to info. Installing succeeds once per process, so a single test does it and the
 * others need no installed logger.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "logging/log.h"

namespace murmelo::core::logging {
namespace {

struct FilterCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  std::optional<std::string> vy_log;  // nullopt: unset
  std::string target;
  Level level;
  bool passes;
};

class VyLogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(VyLogFilter, DecidesLikeTheDirectivesSay) {
  const auto& c = GetParam();
  std::optional<std::string_view> value;
  // The view points into the parameter's own string, which outlives the test body.
  if (c.vy_log) value = *c.vy_log;
  auto filter = Filter::from_env_value(value);
  EXPECT_EQ(filter.enabled(c.target, c.level), c.passes);
}

constexpr const char* session = "murmelo_core::session";
constexpr const char* device = "murmelo_core::device";
constexpr const char* shell = "vy_desktop::shell";

// With "murmelo_core=debug,murmelo_core::session=error" the session target matches both directives
// and the longer one decides, so warn is hidden; the device target matches only the first and
// passes at debug. Order does not matter: in "murmelo_core=off,info" the level for all the rest
// comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, VyLogFilter,
    ::testing::Values(
        FilterCase{"UnsetIsInfo", std::nullopt, session, Level::info, true},
        FilterCase{"UnsetHidesDebug", std::nullopt, session, Level::debug, false},
        FilterCase{"EmptyIsSilentEvenForErrors", "", shell, Level::error, false},
        FilterCase{"LevelAloneCoversEveryTarget", "warn", shell, Level::warn, true},
        FilterCase{"LevelAloneHidesLower", "warn", shell, Level::info, false},
        FilterCase{"TargetDirectiveAlone", "murmelo_core::session=debug", session, Level::debug, true},
        FilterCase{"NoDefaultIsAddedForOtherTargets", "murmelo_core::session=debug", device, Level::error, false},
        FilterCase{"TargetIsAPrefix", "murmelo_core=debug", session, Level::debug, true},
        FilterCase{"LongestTargetWins", "murmelo_core=debug,murmelo_core::session=error", session, Level::warn, false},
        FilterCase{"ShorterStillCoversOthers", "murmelo_core=debug,murmelo_core::session=error", device, Level::debug, true},
        FilterCase{"TargetOverridesTheLevelAlone", "info,murmelo_core::session=trace", session, Level::trace, true},
        FilterCase{"LevelAloneForTheRest", "info,murmelo_core::session=trace", device, Level::debug, false},
        FilterCase{"OffForOneTarget", "murmelo_core=off,info", session, Level::error, false},
        FilterCase{"OffLeavesOthers", "murmelo_core=off,info", shell, Level::info, true},
        FilterCase{"OffAlone", "off", shell, Level::error, false},
        FilterCase{"EmptyPiecesAreSkipped", ",debug,,", shell, Level::debug, true},
        FilterCase{"LevelsIgnoreCase", "DeBuG", shell, Level::debug, true},
        FilterCase{"BadPieceDropsAllForInfo", "trace,murmelo_core=loud", session, Level::debug, false},
        FilterCase{"BadPieceStillGivesInfo", "trace,murmelo_core=loud", session, Level::info, true},
        FilterCase{"BareTargetDoesNotParse", "murmelo_core::session", session, Level::debug, false},
        FilterCase{"MissingTargetDoesNotParse", "=trace", session, Level::debug, false},
        FilterCase{"BlanksDoNotParse", " debug", session, Level::debug, false},
        FilterCase{"UnknownLevelDoesNotParse", "verbose", session, Level::info, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(VyLog, MaxLevelIsTheMostVerboseThatCanPass) {
  // Trace is the answer although one target alone has it, because the maximum covers all
  // directives and not just the level for the rest.
  EXPECT_EQ(Filter::parse("warn,murmelo_core::session=trace")->max_level(), Level::trace);
  EXPECT_EQ(Filter::parse("off")->max_level(), Level::off);
  EXPECT_EQ(Filter::parse("")->max_level(), Level::off);
  EXPECT_FALSE(Filter::parse("info,nope=x").has_value());
}

TEST(VyLog, NoColorTurnsColoursOffOnlyWhenNotEmpty) {
  EXPECT_TRUE(colour_from_env_value(std::nullopt));
  EXPECT_TRUE(colour_from_env_value(""));
  EXPECT_FALSE(colour_from_env_value("1"));
}

TEST(VyLog, InstalledLoggerWritesOneLinePerRecordWithoutColour) {
  auto before = logger("murmelo_core::session");  // made before install, updated by it
  ASSERT_TRUE(install(*Filter::parse("murmelo_core::session=debug"), false));
  EXPECT_FALSE(install(Filter::info(), false));  // only once per process
  ::testing::internal::CaptureStdout();
  before->debug("token refreshed code={}", "auth.ok");
  // Even an error is dropped, since the filter names only the session target and no default is
  // added.
  logger("murmelo_core::device")->error("hidden");
  // Text still buffered in the logger would be missing from the capture.
  before->flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" debug murmelo_core::session: token refreshed code=auth.ok\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  // Terminal colour sequences begin with this escape byte.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

}  // namespace
}  // namespace murmelo::core::logging
