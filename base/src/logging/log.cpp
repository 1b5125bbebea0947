/*
 * Reads filter directives from text and hands out one shared spdlog logger per target, all writing
 * to a common sink. A single registry holds the filter, the sink and the loggers, and its mutex
 * covers both installing and looking up. A logger's level is worked out from the filter when it is
 * made and again at installation, so a log call compares against a stored level and does not
 * search the directives. Installation updates existing loggers in place, so pointers handed out
 * earlier stay useful.
 */
#include "logging/log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace murmelo::core::logging {
namespace {

std::optional<Level> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"error", Level::error}, {"warn", Level::warn},   {"info", Level::info},
      {"debug", Level::debug}, {"trace", Level::trace}, {"off", Level::off},
  };
  for (const auto& [name, level] : names) {
    // Equal lengths let one index serve both strings below.
    if (text.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
      char c = text[i];
      // Folds ASCII letters only, whatever the locale, so "WARN" matches "warn".
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) return level;
  }
  return std::nullopt;
}

bool is_target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

std::optional<Directive> parse_directive(std::string_view piece) {
  // The first '=' splits the piece: "a=b=info" fails because "b=info" is no level.
  auto eq = piece.find('=');
  if (eq == std::string_view::npos) {
    auto level = parse_level(piece);
    if (!level) return std::nullopt;
    // An empty target is a prefix of every target, which makes this the general level.
    return Directive{"", *level};
  }
  std::string_view target = piece.substr(0, eq);
  auto level = parse_level(piece.substr(eq + 1));
  // "=info" is refused rather than taken as a general level.
  if (target.empty() || !level) return std::nullopt;
  for (char c : target) {
    if (!is_target_char(c)) return std::nullopt;
  }
  return Directive{std::string(target), *level};
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: return spdlog::level::off;
  }
  return spdlog::level::off;
}

// The process-wide logging state: the filter, the one sink and the loggers by target.
struct Registry {
  std::mutex mutex;
  bool installed = false;
  Filter filter = Filter::info();
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  // The sink locks for itself (_mt), since loggers on several threads share it. Automatic mode
  // still drops the colours when standard output is not a terminal.
  void make_sink(bool colour) {
    if (colour) {
      sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    } else {
      sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    // Time (UTC), level, target, message; no thread, no source location.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v", spdlog::pattern_time_type::utc));
  }
};

Registry& registry() {
  // A function-local static is initialised once, even when several threads arrive first together.
  static Registry* r = [] {
    auto* made = new Registry;  // never destroyed: threads may log during exit
    // Gives loggers made before installation somewhere to write.
    made->make_sink(false);
    return made;
  }();
  return *r;
}

// Strict UTF-8 (no overlongs, no surrogates); a variable that is not counts as unset.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // n counts the continuation bytes, and 9 marks an impossible lead byte. For 0xC3 0xA9, n is 1
    // and cp starts as 3, then becomes 3 * 64 + 0x29 = 0xE9.
    std::size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
    if (n == 9) return false;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length catches overlong forms: 0xC0 0xAF decodes to 0x2F, which is
    // below 0x80.
    if (cp < min_for[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// Empty pieces are passed over, so "warn,,a=debug," gives two directives and an empty text gives a
// filter with none. One piece that does not parse rejects the whole text.
std::optional<Filter> Filter::parse(std::string_view text) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = text.substr(start, end - start);
    if (!piece.empty()) {
      auto d = parse_directive(piece);
      if (!d) return std::nullopt;
      directives.push_back(std::move(*d));
    }
    start = end + 1;
  }
  return Filter(std::move(directives));
}

Filter Filter::from_env_value(std::optional<std::string_view> value) {
  // Absent and empty differ: an empty value goes on to parse and yields a filter that lets nothing
  // through.
  if (!value) return info();
  if (auto parsed = parse(*value)) return std::move(*parsed);
  return info();
}

Level Filter::threshold(std::string_view target) const {
  // With "warn,murmelo_core=debug", the target "murmelo_core::session" matches both directives;
  // length 12 beats length 0, so debug decides.
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (!target.starts_with(d.target)) continue;
    // Longer targets are more specific; among equals the later one wins.
    if (!best || d.target.size() >= best->target.size()) best = &d;
  }
  return best ? best->level : Level::off;
}

bool Filter::enabled(std::string_view target, Level level) const {
  Level t = threshold(target);
  // off is the largest enumerator, so without its own test a record at level off would pass the
  // comparison with any threshold.
  return t != Level::off && level != Level::off && level >= t;
}

Level Filter::max_level() const {
  Level most = Level::off;
  for (const auto& d : directives_) {
    // Lower enumerators are more verbose, so the smallest level other than off is kept.
    if (d.level != Level::off && (most == Level::off || d.level < most)) most = d.level;
  }
  return most;
}

bool colour_from_env_value(std::optional<std::string_view> no_color) {
  return !no_color || no_color->empty();
}

std::expected<void, InstallError> install(Filter filter, bool colour) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Tested before any change, so a second call leaves the first configuration intact.
  if (r.installed) return std::unexpected(InstallError::already_installed);
  r.installed = true;
  r.filter = std::move(filter);
  r.make_sink(colour);
  for (auto& [target, log] : r.loggers) {
    // Loggers hold their own pointer to the earlier sink, so replacing the registry's is not
    // enough. spdlog reads this list without the registry's mutex, so no other thread may be
    // logging meanwhile.
    log->sinks().assign(1, r.sink);
    log->set_level(to_spdlog(r.filter.threshold(target)));
  }
  return {};
}

std::expected<void, InstallError> install_from_env() {
  auto read = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (!v || !valid_utf8(v)) return std::nullopt;
    // The view points into the environment's own storage, which must not change before
    // installation is done; the filter copies its target names.
    return std::string_view(v);
  };
  return install(Filter::from_env_value(read("VY_LOG")), colour_from_env_value(read("NO_COLOR")));
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  auto& r = registry();
  // Lookup and creation share one lock, so two threads asking for a new target get the same
  // logger.
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  // Built directly, so it is not in spdlog's own registry: spdlog::get does not find it and
  // spdlog::set_level does not reach it.
  auto log = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  log->set_level(to_spdlog(r.filter.threshold(target)));
  r.loggers.emplace(std::string(target), log);
  return log;
}

}  // namespace murmelo::core::logging
