#pragma once
// Writes one event object's members in the order they are put; used by the generated
// writers only.

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "events/chat_event.gen.h"

namespace murmelo::core::events {

class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}
  template <class T>
  Out& operator()(std::string_view key, const T& v) {
    s_ += ",\"";
    s_ += key;
    s_ += "\":";
    value(v);
    return *this;
  }

 private:
  void value(bool v) { s_ += v ? "true" : "false"; }
  void value(std::int64_t v) { s_ += std::to_string(v); }
  void value(std::uint64_t v) { s_ += std::to_string(v); }
  void value(std::uint32_t v) { s_ += std::to_string(v); }
  void value(const std::string& v) { s_ += boost::json::serialize(boost::json::string(v)); }
  void value(const char* v) { value(std::string(v)); }
  void value(const Uuid& v) { s_ += '"' + v.to_string() + '"'; }
  void value(const RecordJson& v) { s_ += v.json.empty() ? "null" : v.json; }
  template <class E>
    requires std::is_enum_v<E>
  void value(E v) {
    value(enum_name(v));
  }
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) value(*v);
    else s_ += "null";
  }
  template <class T>
  void value(const std::vector<T>& v) {
    s_ += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) s_ += ',';
      value(v[i]);
    }
    s_ += ']';
  }
  std::string& s_;
};

// The kind name of the event at `index` of ChatEvent, and the members of one event.
const char* kind_name(std::size_t index);
void write_fields(const ChatEvent& event, std::string& out);

}  // namespace murmelo::core::events
