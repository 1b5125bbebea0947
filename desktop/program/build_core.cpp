#include "program/build_core.h"

#include <unistd.h>

#include <vector>

#include "client/start.h"
#include "platform/secret_service_store.h"
#include "json/text_reader.h"
#include "notify/desktop_sink.h"
#include "prefs/prefs.h"
#include "shell/app.h"
#include "vy/build_settings.h"

namespace vy::desktop {

namespace mj = murmelo::json;

namespace {
// {"server_url": "..."} (other keys skipped, the key once) or ["..."].
std::optional<std::string> read_override(std::string_view text) {
  mj::TextReader r(text, mj::Rules::stored);
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  std::optional<std::string> url;
  auto read_url = [&]() {
    auto k = r.peek();
    if (!k || *k != mj::Kind::string || url) return false;
    auto s = r.read_string();
    if (!s) return false;
    url = std::move(*s);
    return true;
  };
  if (*kind == mj::Kind::object) {
    if (!r.begin_object()) return std::nullopt;
    for (;;) {
      auto key = r.next_key();
      if (!key) return std::nullopt;
      if (!*key) break;
      if (**key == "server_url") {
        if (!read_url()) return std::nullopt;
      } else if (!r.skip()) {
        return std::nullopt;
      }
    }
  } else if (*kind == mj::Kind::array) {
    if (!r.begin_array()) return std::nullopt;
    for (;;) {
      auto more = r.next_element();
      if (!more) return std::nullopt;
      if (!*more) break;
      if (!read_url()) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (!r.finish() || !url) return std::nullopt;
  return url;
}

std::string host_name() {
  std::vector<char> buffer(256, '\0');
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return std::string(buffer.data());
}
}  // namespace

murmelo::core::Result<murmelo::core::Url> load_api_base(const std::filesystem::path& config_dir,
                                                        std::string_view compiled_default) {
  using murmelo::core::parse_server_address;
  auto text = read_small_file(config_dir / "server.json");
  if (!text) return parse_server_address(compiled_default);
  auto url = read_override(*text);
  if (!url) return std::unexpected(murmelo::core::ClientError::config("server.json is not valid"));
  return parse_server_address(*url);
}

Core build_core(shell::App& app, murmelo::core::Runtime& runtime) {
  using namespace murmelo::core;
  std::filesystem::path config_dir = app.config_dir();
  std::filesystem::path data_dir = app.config_dir();  // config and data files share it
  std::filesystem::path local_dir = app.data_dir();
  if (config_dir.empty()) return Core{ClientError::config("no app folders")};

  auto base = load_api_base(config_dir, build_settings::kDefaultApiUrl);
  if (!base) return Core{base.error()};

  std::optional<std::filesystem::path> files_dir;
  if (!local_dir.empty()) files_dir = local_dir / "files";

  auto sink = std::make_shared<DesktopSink>(&app, data_dir / "notifications.json",
                                            read_notify_prefs(data_dir / "notifications.json"));
  app.manage(sink);

  auto started = murmelo::core::start(runtime, StartOptions{
                                    .api_base = std::move(*base),
                                    .user_agent = "Vy-Desktop/" + app.config().version,
                                    .credential_entry = CredentialEntry{app.identifier(), "session"},
                                    .credentials = make_secret_service_store(),
                                    .device = DeviceInfo{data_dir / "device.json", device_name_from(host_name()),
                                                         app.config().version},
                                    .files_dir = std::move(files_dir),
                                    .sink = sink,
                                });
  runtime.spawn(auth_state_emitter(&app, started.client->session.auth_channel.subscribe(), sink),
                "auth_state_emitter");
  return Core{Core::Running{std::move(started.client), std::move(started.chat_core)}};
}

}  // namespace vy::desktop
