#pragma once
// Logging: spdlog loggers named by target ("murmelo_core::session"), filtered by the
// VY_LOG directives. A directive is a level alone ("warn") or a target, "=" and a
// level ("murmelo_core::session=debug"); a target covers every target it is a prefix
// of, and the longest covering directive decides. Levels: error, warn, info, debug,
// trace, off. Records go to standard output, one line each: time, level, target,
// message (fields follow the message as key=value).
//
// Threading: install() once at start-up before other threads log; logger() from any
// thread.

#include <spdlog/logger.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::core::logging {

enum class Level { trace, debug, info, warn, error, off };

struct Directive {
  std::string target;  // empty: every target
  Level level;
  bool operator==(const Directive&) const = default;
};

class Filter {
 public:
  // No directives: nothing passes.
  Filter() = default;
  explicit Filter(std::vector<Directive> directives) : directives_(std::move(directives)) {}

  // The directives of a VY_LOG value, or nothing when any piece does not parse.
  static std::optional<Filter> parse(std::string_view text);
  // The filter for a VY_LOG value: absent -> "info"; empty -> silent; unparsable -> "info".
  static Filter from_env_value(std::optional<std::string_view> value);
  static Filter info() { return Filter({Directive{"", Level::info}}); }

  // The lowest level that passes for `target` (Level::off when none does).
  Level threshold(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const;
  // The most verbose level any target can pass.
  Level max_level() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// Colours are on unless NO_COLOR holds a non-empty value.
bool colour_from_env_value(std::optional<std::string_view> no_color);

enum class InstallError { already_installed };

// Installs the process's logging: the filter and the colour choice for every logger
// made from here on and for those made before. A second call fails.
std::expected<void, InstallError> install(Filter filter, bool colour);
// install() from VY_LOG and NO_COLOR.
std::expected<void, InstallError> install_from_env();

// The logger of a target, made on first use and then shared. Before install() it
// logs at "info" to standard output without colour.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace murmelo::core::logging
