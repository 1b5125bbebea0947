#pragma once
// ClientError: the core's one error value, shown everywhere as its dotted code.
// Result<T> = std::expected<T, ClientError> is what every core operation returns.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/error_codes.h"

namespace murmelo::core {

class ClientError {
 public:
  struct Offline {
    bool operator==(const Offline&) const = default;
  };
  struct Timeout {
    bool operator==(const Timeout&) const = default;
  };
  struct Tls {
    bool operator==(const Tls&) const = default;
  };
  // The message is a lowercase sentence for logs; it never reaches the user interface.
  struct Protocol {
    std::string message;
    bool operator==(const Protocol&) const = default;
  };
  struct Storage {
    std::string message;
    bool operator==(const Storage&) const = default;
  };
  struct Config {
    std::string message;
    bool operator==(const Config&) const = default;
  };
  struct WrongState {
    bool operator==(const WrongState&) const = default;
  };
  // A feature's own code ("message.too_long").
  struct Code {
    std::string code;
    bool operator==(const Code&) const = default;
  };
  // Made from a service answer: the problem record's code, request id and status, or
  // the HTTP status and a code by it.
  struct Server {
    std::string code;
    std::optional<std::string> request_id;
    std::uint16_t status = 0;
    bool operator==(const Server&) const = default;
  };
  using Variant = std::variant<Offline, Timeout, Tls, Protocol, Storage, Config, WrongState, Code, Server>;

  // From any variant, implicitly: `return ClientError::Offline{};` reads well.
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ClientError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT(google-explicit-constructor)

  static ClientError offline() { return Offline{}; }
  static ClientError timeout() { return Timeout{}; }
  static ClientError tls() { return Tls{}; }
  static ClientError protocol(std::string message) { return Protocol{std::move(message)}; }
  static ClientError storage(std::string message) { return Storage{std::move(message)}; }
  static ClientError config(std::string message) { return Config{std::move(message)}; }
  static ClientError wrong_state() { return WrongState{}; }
  static ClientError code(std::string code) { return Code{std::move(code)}; }
  static ClientError server(std::string code, std::optional<std::string> request_id, std::uint16_t status) {
    return Server{std::move(code), std::move(request_id), status};
  }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The message of Protocol, Storage and Config; empty for the others.
  std::string_view message() const;

  // Adds what was being done to the message of Protocol, Storage and Config
  // ("while reading the local copy: ..."); the other variants stay as they are.
  ClientError with_context(std::string_view doing) &&;

  bool operator==(const ClientError&) const = default;

 private:
  Variant value_;
};

template <class T>
using Result = std::expected<T, ClientError>;

// The dotted code of the error.
std::string client_error_code(const ClientError& error);

// "code: message" for logs (never holds a secret: messages never do).
std::string describe(const ClientError& error);

// True exactly for a Server error with status 401 and "auth.session_revoked" or
// "auth.unauthenticated".
bool is_session_gone_error(const ClientError& error);

ClientError err_e2e_not_allowed();

}  // namespace murmelo::core
