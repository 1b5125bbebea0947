#pragma once

// The same pull interface as TextReader, over an already parsed JSON value (the
// data of a realtime frame, a stored value). An object there holds each key once,
// so no duplicate can arise. The value must outlive the reader.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "json/error.h"
#include "json/source.h"

namespace murmelo::json {

class ValueReader {
 public:
  explicit ValueReader(const boost::json::value& root, Rules rules = Rules::stored,
                       const Limits& limits = {});

  [[nodiscard]] Rules rules() const { return rules_; }
  static constexpr bool keys_unique_by_construction = true;

  Result<Kind> peek();
  Result<void> read_null();
  Result<bool> read_bool();
  Result<Number> read_number();
  Result<std::string> read_string();
  Result<std::string_view> read_string_view();
  Result<void> begin_object();
  Result<std::optional<std::string_view>> next_key();
  Result<void> begin_array();
  Result<bool> next_element();
  Result<void> skip();
  Result<boost::json::value> read_any();
  Result<void> finish() { return {}; }

  [[nodiscard]] Error fail(ErrorKind kind, std::string reason) const;

 private:
  struct Open {
    const boost::json::value* container;
    std::size_t next = 0;  // index of the next member or element
  };
  Result<const boost::json::value*> take(Kind want, std::string_view expected);
  Result<void> enter(bool array);

  const boost::json::value* cur_;
  Rules rules_;
  Limits limits_;
  Path path_;
  std::vector<Open> open_;
};

}  // namespace murmelo::json
