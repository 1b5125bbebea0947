#pragma once
// The check every command invocation of a page passes before it runs. Shell commands
// ("plugin:<module>|<command>") need a grant of the calling window; the program's own
// commands run for its own pages only. Pure: it decides, the shell answers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/grants.h"

namespace vy::desktop::config {

// Local: the page is at the origin that serves the embedded pages. Every other page is
// remote, those of the program's other schemes (vy-file:) included: a file it serves is
// not one of the program's pages.
struct PageOrigin {
  bool local = false;
  std::string url;  // the page address, for a remote page
};

PageOrigin classify_page(std::string_view page_url, std::string_view app_origin);

// The grants of `command` that match the caller, in table order; nothing when the
// command is denied to the origin or no grant matches.
std::optional<std::vector<CommandGrant>> resolve_grants(const PermissionAuthority& authority,
                                                        std::string_view command,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const PageOrigin& origin);

struct InvocationCaller {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

struct InvocationDecision {
  bool allowed = false;
  std::string refusal;               // the text the page receives when refused
  std::vector<CommandGrant> grants;  // the matching grants, handed on with the call
};

// "Command <name> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// Thread-safe: the authority is immutable once built.
class InvocationGuard {
 public:
  // `app_origin`: scheme and host of the embedded pages ("vy-app://localhost").
  // `always_allowed`: the shell's internal commands that pass from every page.
  InvocationGuard(std::shared_ptr<const PermissionAuthority> authority, std::string app_origin,
                  std::vector<std::string> always_allowed = {});

  InvocationDecision check(std::string_view command, const InvocationCaller& caller) const;

  const PermissionAuthority& authority() const { return *authority_; }

 private:
  std::shared_ptr<const PermissionAuthority> authority_;
  std::string app_origin_;
  std::vector<std::string> always_allowed_;
};

}  // namespace vy::desktop::config
