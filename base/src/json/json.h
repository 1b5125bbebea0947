#pragma once

// Strict JSON reading and ordered compact writing for declared records.
//
//   auto hello = json::read_text<Hello>(body, json::Rules::service);
//   auto event = json::read_value<Hello>(frame.data);          // stored rules
//   std::string text = json::write_text(hello.value());
//
// Reading is all or nothing: the result is the whole value or one Error.

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "json/codec.h"
#include "json/error.h"
#include "json/record.h"
#include "json/source.h"
#include "json/text_reader.h"
#include "json/value_reader.h"
#include "json/writer.h"
#include "result/try.h"

namespace murmelo::json {

// Reads exactly one value of type T from the text; only white space may follow.
template <class T>
Result<T> read_text(std::string_view text, Rules rules, const Limits& limits = {}) {
  TextReader src(text, rules, limits);
  T out{};
  VY_TRY_VOID(Codec<T>::read(src, out));
  VY_TRY_VOID(src.finish());
  return out;
}

// Reads a T from an already parsed value.
template <class T>
Result<T> read_value(const boost::json::value& value, Rules rules = Rules::stored,
                     const Limits& limits = {}) {
  ValueReader src(value, rules, limits);
  T out{};
  VY_TRY_VOID(Codec<T>::read(src, out));
  return out;
}

// Parses strict JSON text into a value: the later of two equal keys wins, integers
// stay apart from numbers with a fraction or an exponent.
Result<boost::json::value> parse(std::string_view text, const Limits& limits = {});

// Reads a T at the reader's position (for hand-written readers of a larger value).
template <class T, class Src>
Result<void> read(Src& src, T& out) {
  return Codec<T>::read(src, out);
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
std::string write_text(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.take();
}

}  // namespace murmelo::json
