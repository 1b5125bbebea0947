/*
 * Carries one invocation from check to answer: a refusal ends it, a module command goes to its
 * handler, the rest to the dispatcher. A handler or dispatcher that returns false leaves the
 * answer to handle(), which rejects with a not-found text. After true, handle() sends nothing
 * more.
 */
#include "shell/router.h"

namespace vy::shell {

void Router::add_module(std::string name, ModuleHandler handler) {
  std::lock_guard lock(modules_mutex_);
  modules_.try_emplace(std::move(name), std::move(handler));
}

CheckResult Router::default_check(const InvocationRequest& request) {
  if (request.caller.app_origin) return CheckResult::allow();
  std::string text = "Command ";
  text.append(request.command).append(" not allowed by ACL");
  return CheckResult::deny(std::move(text));
}

void Router::handle(Invocation invocation) {
  CheckResult decision = check_ ? check_(InvocationRequest{invocation.command, invocation.caller})
                                : default_check({invocation.command, invocation.caller});
  if (!decision.allowed) {
    invocation.responder.reject_text(decision.refusal);
    return;
  }

  if (auto split = split_module_command(invocation.command)) {
    std::string module(split->module);
    std::string part(split->command);
    ModuleHandler handler;
    {
      // Only the lookup holds the lock; the handler runs from a copy, so it may call add_module
      // without deadlocking.
      std::lock_guard lock(modules_mutex_);
      auto it = modules_.find(module);
      if (it != modules_.end()) handler = it->second;
    }
    if (!handler) {
      invocation.responder.reject_text(plugin_not_found_text(module));
      return;
    }
    // The handler sees the bare command: "plugin:a|b" reaches module "a" as "b", and the not-found
    // text names "b" too.
    invocation.command = part;
    if (!handler(invocation)) invocation.responder.reject_text(command_not_found_text(part));
    return;
  }

  if (!dispatcher_ || !dispatcher_(invocation)) {
    // The dispatcher gave it back unanswered (or there is none).
    invocation.responder.reject_text(command_not_found_text(invocation.command));
  }
}

}  // namespace vy::shell
