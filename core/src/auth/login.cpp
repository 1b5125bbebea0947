// g++ 12 takes the frame release of a small inlined Asio coroutine for a mismatched
// delete (a false positive of its inliner).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "auth/login.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

#include "api/send.h"

namespace murmelo::core {

namespace {

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// The code points of a UTF-8 text with their byte offsets; a malformed byte counts as
// one character that is not white space.
struct CodePoint {
  std::size_t begin, end;
  UChar32 c;
};
std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(CodePoint{static_cast<std::size_t>(start), static_cast<std::size_t>(i), c});
  }
  return out;
}

std::string trim_white_space(std::string_view text) {
  auto points = code_points(text);
  std::size_t first = 0, last = points.size();
  while (first < last && points[first].c >= 0 && is_white_space(points[first].c)) ++first;
  while (last > first && points[last - 1].c >= 0 && is_white_space(points[last - 1].c)) --last;
  if (first == last) return {};
  return std::string(text.substr(points[first].begin, points[last - 1].end - points[first].begin));
}

// Full Unicode lower-casing (root locale); a text ICU cannot convert stays as it is.
std::string lower_case(const std::string& text) {
  if (text.empty()) return text;
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  std::vector<UChar> in(static_cast<std::size_t>(units) + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(in.data(), static_cast<std::int32_t>(in.size()), &units, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return text;
  std::vector<UChar> lowered(static_cast<std::size_t>(units) * 3 + 1);
  status = U_ZERO_ERROR;
  const std::int32_t n = u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), in.data(), units,
                                      "", &status);
  if (U_FAILURE(status)) return text;
  std::int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &bytes, lowered.data(), n, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), bytes, &bytes, lowered.data(), n, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return text;
  return out;
}

}  // namespace

std::optional<LoginResponse> parse_login_response(std::string_view text) {
  auto read = json::read_text<LoginResponse>(text, json::Rules::stored);  // the array form too
  if (!read) return std::nullopt;
  return std::move(*read);
}

Task<Result<LoginResponse>> read_login_response(HttpRequest request) {
  co_return co_await send_json(std::move(request), parse_login_response);
}

void write_device_object(json::Writer& w, const DeviceDescriptor& descriptor) {
  w.key("device");
  write_device_descriptor_json(w, descriptor);
}

std::string normalize_login(std::string_view login) { return lower_case(trim_white_space(login)); }

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const auto& p : code_points(text)) {
    if (p.c >= 0 && is_white_space(p.c)) continue;
    out.append(text.substr(p.begin, p.end - p.begin));
  }
  return out;
}

SecretText sign_in_body(std::string_view login, std::string_view password, const DeviceDescriptor& device) {
  std::string normalised = normalize_login(login);
  std::string buffer;
  buffer.reserve(normalised.size() * 6 + password.size() * 6 + 512);
  json::Writer w(std::move(buffer));
  w.begin_object();
  w.key(normalised.find('@') != std::string::npos ? "email" : "username");
  w.string(normalised);
  w.key("password");
  w.string(password);
  write_device_object(w, device);
  w.end_object();
  return SecretText(w.take());
}

}  // namespace murmelo::core
