#pragma once
// Contact links (velko://u/NAME) from deep links: the name waits in the pending-link
// slot for the UI, which hears "vy://link" and takes it with links_take.
//
// Threading: main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace vy::desktop {

// The user name of an acceptable contact link, lower-cased; nullopt for anything else.
std::optional<std::string> contact_link_name(std::string_view url);

// How the main window comes forward; the program gives it, the window being its own
// (the tray takes the same).
using RevealMainWindow = std::function<void(shell::App&)>;

// The last acceptable link of `urls` goes into the pending slot, then the main window
// comes forward (`reveal`) and hears "vy://link". Nothing happens when none is acceptable.
void handle_contact_links(shell::App& app, const std::vector<std::string>& urls, const RevealMainWindow& reveal);

// The URLs of a deep-link delivery: a JSON array of URL texts, else nullopt.
std::optional<std::vector<std::string>> deep_link_urls(std::string_view payload_json);

// Listens for forwarded deep links, then handles the links the process started with.
void listen_for_contact_links(shell::App& app, RevealMainWindow reveal);

}  // namespace vy::desktop
