#pragma once
// Decides and routes each invocation of a page: the invocation check first, then a
// module ("plugin:<module>|<command>") or the program's dispatcher, with the shell's
// refusal and not-found texts. Main thread only.

#include <map>
#include <mutex>
#include <string>

#include "shell/invoke.h"

namespace vy::shell {

class Router {
 public:
  void set_check(InvocationCheck check) { check_ = std::move(check); }
  void set_dispatcher(CommandDispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }
  // Registers a module; the first registration of a name wins.
  void add_module(std::string name, ModuleHandler handler);

  // Takes the invocation and answers it, hands it on, or refuses it.
  void handle(Invocation invocation);

  // The decision without a configured check: own pages may call everything.
  static CheckResult default_check(const InvocationRequest& request);

 private:
  InvocationCheck check_;
  CommandDispatcher dispatcher_;
  std::mutex modules_mutex_;
  std::map<std::string, ModuleHandler, std::less<>> modules_;
};

}  // namespace vy::shell
