// E2eError: the end-to-end library's one error value. Its message is lowercase
// with no final full stop and reaches logs and the reason of a refused item;
// the core turns it into a dotted code where it leaves the library.
//
// Holds the variants the payload and identity checks report; the group layer
// adds its own beside them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace murmelo::e2e {

class E2eError {
 public:
  // Input bytes or a stored value without its expected form; `what` names the thing.
  struct Malformed {
    std::string what;
    std::string detail;
    bool operator==(const Malformed&) const = default;
  };
  // A credential, identity or id text that does not parse.
  struct BadCredential {
    std::string text;
    bool operator==(const BadCredential&) const = default;
  };
  // An item, payload or request that breaks a rule of the system.
  struct RefusedByPolicy {
    std::string text;
    bool operator==(const RefusedByPolicy&) const = default;
  };
  // The e2e database and the identity kept in it.
  struct WrongDatabaseKey {
    bool operator==(const WrongDatabaseKey&) const = default;
  };
  struct Storage {
    std::string text;
    bool operator==(const Storage&) const = default;
  };
  struct Sqlite {
    int code = 0;
    std::string text;
    bool operator==(const Sqlite&) const = default;
  };
  struct NoIdentity {
    bool operator==(const NoIdentity&) const = default;
  };
  struct IdentityExists {
    bool operator==(const IdentityExists&) const = default;
  };
  struct UnsupportedSuite {
    std::uint16_t suite = 0;
    bool operator==(const UnsupportedSuite&) const = default;
  };
  struct Mls {
    std::string text;
    bool operator==(const Mls&) const = default;
  };
  // Trust: a pinned account key that the directory contradicts.
  struct AccountKeyChanged {
    std::string user_id;
    bool operator==(const AccountKeyChanged&) const = default;
  };
  struct OwnAccountKeyMismatch {
    bool operator==(const OwnAccountKeyMismatch&) const = default;
  };
  struct Recovery {
    std::string text;
    bool operator==(const Recovery&) const = default;
  };
  struct UnknownGroup {
    bool operator==(const UnknownGroup&) const = default;
  };
  // Groups: an own commit to merge that is not there; trust entries still to learn;
  // a group offered for a chat it does not belong to.
  struct NoPendingCommit {
    bool operator==(const NoPendingCommit&) const = default;
  };
  struct NeedKeys {
    std::vector<std::string> users;
    bool operator==(const NeedKeys&) const = default;
  };
  struct GroupMismatch {
    bool operator==(const GroupMismatch&) const = default;
  };
  // Device linking.
  struct LinkCodeMismatch {
    bool operator==(const LinkCodeMismatch&) const = default;
  };
  struct LinkFailed {
    std::string text;
    bool operator==(const LinkFailed&) const = default;
  };
  using Variant = std::variant<Malformed, BadCredential, RefusedByPolicy, WrongDatabaseKey, Storage, Sqlite,
                               NoIdentity, IdentityExists, UnsupportedSuite, Mls, AccountKeyChanged,
                               OwnAccountKeyMismatch, Recovery, UnknownGroup, NoPendingCommit, NeedKeys,
                               GroupMismatch, LinkCodeMismatch, LinkFailed>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  E2eError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static E2eError malformed(std::string what, std::string detail) {
    return Malformed{std::move(what), std::move(detail)};
  }
  static E2eError bad_credential(std::string text) { return BadCredential{std::move(text)}; }
  static E2eError refused_by_policy(std::string text) { return RefusedByPolicy{std::move(text)}; }
  static E2eError storage(std::string text) { return Storage{std::move(text)}; }
  static E2eError recovery(std::string text) { return Recovery{std::move(text)}; }
  static E2eError mls(std::string text) { return Mls{std::move(text)}; }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // "malformed payload: bad padding", "refused by policy: ...", "bad credential: ...".
  std::string message() const;

  bool operator==(const E2eError&) const = default;

 private:
  Variant value_;
};

template <class T>
using E2eResult = std::expected<T, E2eError>;

}  // namespace murmelo::e2e
