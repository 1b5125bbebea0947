/*
 * Pins the values compiled into the configuration and checks the steps that turn them into an
 * application context. The first test takes a whole context from its own thread, the next three
 * read build_config directly, and the rest cover the thread's stack size, icon decoding and
 * version parsing. Many expectations are exact counts or strings, so a deliberate change of
 * configuration has to change them here too. The icon test alters a logger that the code under
 * test also writes to, and puts it back when the captured lines have been checked.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <set>

#include <boost/json/serialize.hpp>

#include "logging/log.h"
#include "vy/build_settings.h"

namespace vy::desktop::config {
namespace {

// A record with an empty table is enough here: the context still gets an assets object, it just
// holds no entries.
constexpr AssetRecord kNoAssets{};

TEST(AppContext, CarriesTheProgramsIdentityAndPackage) {
  auto context = generate_app_context_on_thread(kNoAssets);
  // The result is an expected value, so the test stops here on failure and prints the error; the
  // dereferences below need a value.
  ASSERT_TRUE(context) << context.error();
  const Config& c = context->config;
  EXPECT_EQ(c.product_name, "Velko");
  EXPECT_EQ(c.version, "0.5.0");
  EXPECT_EQ(c.identifier, "dod.oz.aridura");

  const PackageDetails& p = context->package;
  EXPECT_EQ(p.name, "Velko");
  EXPECT_EQ(p.version, (SemVer{0, 5, 0, {}, {}}));
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Vy: the company messenger");
  EXPECT_EQ(p.package_name, "vy-desktop");

  ASSERT_TRUE(context->window_icon);
  EXPECT_EQ(context->window_icon->width, 256u);
  EXPECT_EQ(context->window_icon->height, 256u);
  // Four bytes for each pixel: 256 * 256 * 4 = 262144.
  EXPECT_EQ(context->window_icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_FALSE(context->tray_image);
  ASSERT_TRUE(context->authority);
  // Exact number of commands with a grant; granting or withdrawing a command changes it.
  EXPECT_EQ(context->authority->allowed_commands.size(), 29u);
  ASSERT_TRUE(context->assets);
  EXPECT_TRUE(context->assets->record().table.empty());
}

TEST(AppContext, DescribesTheMainWindow) {
  Config c = build_config();
  ASSERT_EQ(c.app.windows.size(), 1u);
  const WindowSettings& w = c.app.windows[0];
  // A default-constructed window, compared further down to show which values come from the type
  // and which from the configuration: width is 1280 in the configuration but 800 by default.
  const WindowSettings defaults;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url.kind, WindowUrl::Kind::app);
  EXPECT_EQ(w.url.value, "index.html");
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.minWidth, 1024);
  EXPECT_EQ(w.minHeight, 640);
  // No upper limit is an unset optional, not a zero.
  EXPECT_FALSE(w.maxWidth);
  EXPECT_FALSE(w.maxHeight);
  EXPECT_EQ(w.title, "Velko");
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.shadow);
  EXPECT_TRUE(w.create);
  EXPECT_TRUE(w.dragDropEnabled);
  EXPECT_FALSE(w.zoomHotkeysEnabled);
  EXPECT_TRUE(w.browserAcceleratorKeys);
  EXPECT_FALSE(w.useHttpsScheme);
  // A window the configuration says nothing about.
  EXPECT_EQ(defaults.width, 800);
  EXPECT_EQ(defaults.height, 600);
  EXPECT_EQ(defaults.label, "main");
  EXPECT_EQ(defaults.url.value, "index.html");
  EXPECT_TRUE(defaults.visible);
  EXPECT_TRUE(defaults.decorations);
}

TEST(AppContext, HoldsTheSecurityBuildAndBundleSections) {
  Config c = build_config();
  const SecurityConfig& s = c.app.security;
  ASSERT_TRUE(s.csp);
  EXPECT_EQ(s.csp->directives().size(), 11u);
  // The configured policy leaves script-src out; it is added when a page is served, together with
  // the script hashes.
  EXPECT_FALSE(s.csp->find("script-src"));
  // The last source is compared by position, so appending another one to connect-src fails here.
  EXPECT_EQ(s.csp->find("connect-src")->sources.back(), "https://*." + std::string(build_settings::kServiceDomain));
  EXPECT_FALSE(s.dev_csp);
  EXPECT_FALSE(s.dangerous_disable_asset_csp_modification);
  EXPECT_TRUE(s.freeze_prototype);
  EXPECT_FALSE(s.asset_protocol_enabled);
  EXPECT_TRUE(s.asset_protocol_scope.empty());
  EXPECT_EQ(s.pattern, PagePattern::brownfield);
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_FALSE(c.app.tray_icon);
  EXPECT_FALSE(c.app.with_global_script_api);

  ASSERT_TRUE(c.build.dev_url);
  EXPECT_EQ(c.build.dev_url->scheme(), "http");
  EXPECT_EQ(c.build.dev_url->host(), "localhost");
  EXPECT_EQ(c.build.dev_url->port_number(), 1430);
  EXPECT_EQ(c.build.dev_url->path(), "/");
  EXPECT_EQ(c.build.frontend_dist, "../ui/dist");
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_EQ(c.bundle.macos.minimum_system_version, "10.13");
  EXPECT_EQ(c.bundle.rpm_release, "1");
}

TEST(AppContext, GivesSettingsToTheDeepLinkAndUpdaterPluginsOnly) {
  Config c = build_config();
  // Names go into a sorted set, so the order in which the plugins are stored does not matter.
  std::set<std::string> names;
  for (const auto& [name, value] : c.plugins) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"deep-link", "updater"}));
  // Comparing the serialised text also catches extra keys, which looking up single members would
  // miss.
  EXPECT_EQ(boost::json::serialize(c.plugins.at("deep-link")), R"({"desktop":{"schemes":["velko"]}})");

  const boost::json::object& updater = c.plugins.at("updater").as_object();
  EXPECT_EQ(updater.size(), 2u);
  const auto& endpoints = updater.at("endpoints").as_array();
  ASSERT_EQ(endpoints.size(), 1u);
  std::string feed(endpoints[0].as_string());
  EXPECT_TRUE(feed.starts_with("https://")) << feed;
  EXPECT_TRUE(feed.ends_with("/latest.json")) << feed;

  // The key is the base64 of a two-line minisign public-key file.
  std::string key(updater.at("pubkey").as_string());
  // 152 base64 characters are 38 groups of four and decode to 38 * 3 = 114 bytes, which fits the
  // 120-byte buffer below. The size must be settled before decoding, because EVP_DecodeBlock is
  // given no output limit.
  ASSERT_EQ(key.size(), 152u);
  unsigned char decoded[120];
  int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()));
  ASSERT_GT(n, 0);
  std::string file(reinterpret_cast<char*>(decoded), static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts padding as decoded zero bytes, so its length is a multiple of three.
  // Trailing zeros are cut off, or the check for a final newline would fail on a padded key.
  file = file.substr(0, file.find_last_not_of('\0') + 1);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  std::string second = file.substr(file.find('\n') + 1);
  EXPECT_TRUE(second.starts_with("RW")) << second;  // base64 of "Ed" + key id + key
  EXPECT_TRUE(second.ends_with("\n"));
}

TEST(AppContext, IsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  // The lambda runs on the new thread and writes to a local of this one, so the call has to wait
  // for it before stack is read. A failed assertion inside leaves only the lambda; stack then
  // stays 0 and the comparison at the end fails.
  ASSERT_TRUE(run_on_thread_with_stack(kAppContextStackSize, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  // At least, not exactly: the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(DefaultWindowIcon, WarnsAndGoesOnWithoutAnIcon) {
  // The program's logger of the target, its lines caught for the test.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = murmelo::core::logging::logger("vy_desktop::config");
  // Sinks and level are copied before they are changed, since the logger is looked up by name and
  // shared with the code under test.
  const auto kept_sinks = logger->sinks();
  const auto kept_level = logger->level();
  // Replaces the whole sink list, so the lines go to the ring buffer and nowhere else.
  logger->sinks().assign(1, sink);

  const std::byte garbage[] = {std::byte{'n'}, std::byte{'o'}, std::byte{'t'}};
  auto error = decode_icon(garbage);
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().starts_with("Can not load Image from icon resources: ")) << error.error();

  // decode_icon hands its error back, while the loader turns the same error into one warning and
  // an empty result.
  EXPECT_FALSE(load_default_window_icon(garbage));
  auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[warning] failed to load the default window icon from the application icon "
                          "resource: Can not load Image from icon resources: "),
            std::string::npos)
      << lines[0];

  // With the level at err the warning is filtered out: empty input still gives no icon, but the
  // count of captured lines stays at one.
  logger->set_level(spdlog::level::err);
  EXPECT_FALSE(load_default_window_icon({}));
  EXPECT_EQ(sink->last_formatted().size(), 1u);
  logger->sinks() = kept_sinks;
  logger->set_level(kept_level);

  auto icon = load_default_window_icon();
  ASSERT_TRUE(icon);
  // Four bytes a pixel, row 128, column 128, and offset 3 for alpha: (128 * 256 + 128) * 4 + 3 =
  // 131587.
  EXPECT_GT(icon->rgba[(128 * 256 + 128) * 4 + 3], 0);  // the centre is opaque
}

TEST(SemVer, ParsesVersions) {
  EXPECT_EQ(parse_semver("0.5.0"), (SemVer{0, 5, 0, {}, {}}));
  EXPECT_EQ(parse_semver("1.22.333-rc.1+build.01"), (SemVer{1, 22, 333, {"rc", "1"}, {"build", "01"}}));
  // Numbers may not start with a zero in the core or the pre-release ("01.2.3", "1.2.3-01"),
  // though build identifiers may, as "build.01" above shows. Empty identifiers and non-ASCII
  // letters are refused, and so is 99999999999999999999, which exceeds the 64-bit maximum of
  // 18446744073709551615.
  for (auto bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.x",
                   "1.2.3-a..b", "99999999999999999999.0.0", "1.2.3-ä"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

}  // namespace
}  // namespace vy::desktop::config
