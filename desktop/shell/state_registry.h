#pragma once
// Managed state: one object per type, registered once and looked up by type from any
// thread. The first registration of a type wins; later ones are refused.

#include <expected>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace vy::shell {

std::string missing_state_text(std::string_view argument, std::string_view command);

class StateRegistry {
 public:
  // Registers `value` as the state of type T. False (and `value` dropped) when a T is
  // registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return entries_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered T, or nullptr.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered T for the state argument `argument` of `command`, or the shell's
  // missing-state text naming both.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(std::string_view argument,
                                                     std::string_view command) const {
    if (auto value = try_get<T>()) return value;
    return std::unexpected(missing_state_text(argument, command));
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace vy::shell
