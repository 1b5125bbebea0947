/*
 * Speaks the tus upload protocol one request at a time and turns each answer into a value or a
 * TransferError that tells the caller how to go on: wait, ask for the offset again, create anew or
 * give up. Requests are built by tus_request and judged by check_transfer_response through
 * send_transfer. create_upload yields the UploadTarget that the offset query, the chunks and the
 * deletion need. No upload state is held here, so offsets and retries are the caller's business.
 * The rest reads or copies a staged source and flattens a TransferError into a ClientError.
 */
#include "chat/files/tus.h"

#include <boost/url/parse.hpp>

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <fstream>

#include "api/send.h"
#include "json/base64.h"
#include "text/ascii.h"
#include "chat/files/checks.h"

namespace murmelo::core {

namespace {

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 32 || c > 126)) return false;
  return true;
}

// One leading plus is allowed, since from_chars itself takes none: "+42" gives 42, while "++42",
// "-1", "4 2" and numbers past 64 bits give nullopt.
std::optional<std::uint64_t> read_decimal(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

std::string b64(std::string_view text) {
  return json::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// An https address without a port and one that spells out 443 compare equal this way.
std::uint16_t port_of(const boost::urls::url_view& u) {
  return u.has_port() ? u.port_number() : default_port(u.scheme());
}

HttpRequest tus_request(const TransferContext& ctx, std::string method, std::string url, std::string_view token) {
  HttpRequest request(ctx.http, std::move(method), std::move(url));
  std::string value;
  value.reserve(7 + token.size());
  value.append("Bearer ").append(token);
  request.header("Authorization", std::move(value), true);
  request.header("Tus-Resumable", "1.0.0");
  return request;
}

Task<TransferResult<HttpResponse>> send_transfer(HttpRequest request) {
  auto client = request.client();
  auto answer = co_await client->send(request);
  if (!answer) co_return std::unexpected(TransferError{map_transport_error(answer.error())});
  co_return check_transfer_response(std::move(*answer));
}

std::string uploads_url(const Url& base) { return std::string(api_url(base, "v1/uploads/").buffer()); }

std::string random_hex() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or fill only part of the buffer, so it is asked again
  // for what is left.
  while (got < b.size()) {
    ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Sets the version 4 and variant bits of a random UUID: 0xff in byte 6 becomes 0x4f, and 0xff in
  // byte 8 becomes 0xbf.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return text::hex_encode(b);
}

ClientError file_changed() { return ClientError::server(codes::file_changed, std::nullopt, 400); }

}  // namespace

// Base64 keeps a name with spaces, commas or non-ASCII letters from breaking the list, whose
// separators are the space and the comma. Absent options are left out, not sent as empty or "0".
std::string upload_metadata(const UploadMeta& meta) {
  std::string out = "filename " + b64(meta.name);
  out += ",filetype " + b64(meta.content_type);
  out += ",kind " + b64(meta.voice ? "voice" : "file");
  if (meta.duration_ms) out += ",duration_ms " + b64(std::to_string(*meta.duration_ms));
  if (meta.encrypted) out += ",encrypted " + b64("1");
  return out;
}

TransferResult<HttpResponse> check_transfer_response(HttpResponse response) {
  const unsigned status = response.status;
  if (status >= 200 && status <= 299) return response;
  if (status == 429) {
    // Used when Retry-After is missing or not a plain number, such as the date form HTTP also
    // allows.
    std::uint32_t seconds = 5;
    if (auto h = response.header("retry-after"); h && visible_ascii(*h)) {
      std::string_view v = *h;
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      // The cap is applied to the 64-bit number before the cast: 120 gives 60, and 4294967297 also
      // gives 60, where a bare cast would have wrapped to 1.
      if (auto n = read_decimal(v)) seconds = static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, 60));
    }
    return std::unexpected(TransferError{TransferError::RetryAfter{std::min<std::uint32_t>(seconds, 60)}});
  }
  const auto st = static_cast<std::uint16_t>(status);
  // A body that parses as a problem outranks the status, so the switch below is reached only
  // without one. A 400 naming file_not_found therefore counts as UploadGone, just as a bare 404
  // does.
  if (auto problem = parse_problem(response.body)) {
    if (problem->code == codes::file_not_found) return std::unexpected(TransferError{TransferError::UploadGone{}});
    return std::unexpected(TransferError{ClientError::server(problem->code, problem->request_id, problem->status)});
  }
  auto by_status = [&](std::string code) {
    return std::unexpected(TransferError{ClientError::server(std::move(code), std::nullopt, st)});
  };
  switch (status) {
    case 401: return by_status(codes::auth_unauthenticated);
    case 404:
    case 410: return std::unexpected(TransferError{TransferError::UploadGone{}});
    case 409:
    case 423:
    case 460: return std::unexpected(TransferError{TransferError::OffsetConflict{}});
    case 413: return by_status(codes::file_over_ceiling);
    case 502:
    case 503:
    case 504: return by_status(codes::network_server_unavailable);
    default: break;
  }
  return by_status(status >= 500 && status <= 599 ? codes::server_error : codes::server_unexpected);
}

Result<std::uint64_t> read_upload_offset(const HttpResponse& response) {
  auto h = response.header("upload-offset");
  if (h && visible_ascii(*h))
    if (auto n = read_decimal(*h)) return *n;
  return std::unexpected(ClientError::protocol("no Upload-Offset"));
}

// Later requests send the bearer token to this address, which is why the service's Location is not
// used as it comes. A relative "abc" resolves to v1/uploads/abc below the base and passes;
// "../files/abc" resolves outside it and is refused.
Result<std::string> check_upload_address(const Url& base, std::string_view location) {
  Url uploads = api_url(base, "v1/uploads/");
  auto ref = boost::urls::parse_uri_reference(location);
  if (!ref) return std::unexpected(ClientError::protocol("bad upload address"));
  Url resolved;
  if (auto r = boost::urls::resolve(uploads, *ref, resolved); !r)
    return std::unexpected(ClientError::protocol("bad upload address"));
  const auto not_ours = [] { return std::unexpected(ClientError::protocol("upload address is not on the server")); };
  if (resolved.scheme() != uploads.scheme() || resolved.encoded_host() != uploads.encoded_host() ||
      port_of(resolved) != port_of(uploads))
    return not_ours();
  std::string_view path = resolved.encoded_path();
  std::string_view prefix = uploads.encoded_path();
  if (!path.starts_with(prefix)) return not_ours();
  std::string_view rest = path.substr(prefix.size());
  if (rest.empty() || rest.find('/') != std::string_view::npos) return not_ours();
  if (resolved.has_query() || resolved.has_userinfo()) return not_ours();
  return std::string(resolved.buffer());
}

std::optional<json::Uuid> attachment_id_from_upload_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return std::nullopt;
  std::string_view path = parsed->encoded_path();
  if (!path.starts_with('/')) return std::nullopt;
  std::string_view last = path.substr(path.rfind('/') + 1);
  // A suffix after a plus is not part of the id: a last segment "ID+rest" is cut to "ID". Without
  // a plus, find gives npos and the segment stays whole.
  last = last.substr(0, last.find('+'));
  return json::Uuid::parse(last);
}

Task<TransferResult<UploadTarget>> create_upload(const TransferContext& ctx, const UploadMeta& meta,
                                                 std::string_view token) {
  HttpRequest request = tus_request(ctx, "POST", uploads_url(ctx.base), token);
  request.header("Upload-Length", std::to_string(meta.size));
  request.header("Upload-Metadata", upload_metadata(meta));
  auto answer = co_await send_transfer(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto location = answer->header("location");
  if (!location || !visible_ascii(*location))
    co_return std::unexpected(TransferError{ClientError::protocol("upload created without a Location")});
  auto url = check_upload_address(ctx.base, *location);
  if (!url) co_return std::unexpected(TransferError{std::move(url.error())});
  std::optional<json::Uuid> id;
  // A header that does not parse as a UUID leaves id empty, so the address is tried next, as it is
  // for a missing header.
  if (auto h = answer->header("vy-attachment-id"); h && visible_ascii(*h)) id = json::Uuid::parse(*h);
  if (!id) id = attachment_id_from_upload_url(*url);
  if (!id) co_return std::unexpected(TransferError{ClientError::protocol("upload created without an id")});
  co_return UploadTarget{std::move(*url), *id};
}

Task<TransferResult<std::uint64_t>> query_upload_offset(const TransferContext& ctx, const UploadTarget& target,
                                                        std::string_view token) {
  auto answer = co_await send_transfer(tus_request(ctx, "HEAD", target.url, token));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto offset = read_upload_offset(*answer);
  if (!offset) co_return std::unexpected(TransferError{std::move(offset.error())});
  co_return *offset;
}

// The new offset may fall short of `offset` plus the chunk's size, so a caller has to go on from
// the result and not from its own sum.
Task<TransferResult<std::uint64_t>> send_upload_chunk(const TransferContext& ctx, const UploadTarget& target,
                                                      std::uint64_t offset,
                                                      std::shared_ptr<const std::vector<std::uint8_t>> chunk,
                                                      std::function<void(std::uint64_t)> on_frame,
                                                      std::string_view token) {
  HttpRequest request = tus_request(ctx, "PATCH", target.url, token);
  request.header("Content-Type", "application/offset+octet-stream");
  request.header("Upload-Offset", std::to_string(offset));
  request.framed_body(std::move(chunk), kUploadFrameBytes, std::move(on_frame));
  auto answer = co_await send_transfer(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto next = read_upload_offset(*answer);
  if (!next) co_return std::unexpected(TransferError{std::move(next.error())});
  co_return *next;
}

// An upload that no longer exists comes back as UploadGone, which is an error here; the caller
// decides whether that matters.
Task<TransferResult<void>> delete_upload(const TransferContext& ctx, const UploadTarget& target,
                                         std::string_view token) {
  auto answer = co_await send_transfer(tus_request(ctx, "DELETE", target.url, token));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return TransferResult<void>{};
}

Result<std::vector<std::uint8_t>> read_staged_chunk(const StagedSource& source, std::uint64_t offset,
                                                    std::uint64_t length) {
  if (const auto* bytes = source.in_memory()) {
    const auto& b = **bytes;
    // A sum that wraps is pinned to the maximum, so it fails the size test instead of passing as a
    // small number. With 10 bytes held, offset 8 and length 4 give an end of 12, which is past the
    // size and reported as a changed file.
    std::uint64_t end = offset + length < offset ? UINT64_MAX : offset + length;
    if (b.size() < end) return std::unexpected(file_changed());
    return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(offset),
                                     b.begin() + static_cast<std::ptrdiff_t>(end));
  }
  std::ifstream in(*source.on_disk(), std::ios::binary);
  if (!in) {
    // errno is taken at once, before another call can overwrite it; if the open left it at 0, a
    // plain I/O error stands in so that the failure is not lost.
    std::error_code ec(errno, std::generic_category());
    return std::unexpected(map_upload_io_error(ec ? ec : std::make_error_code(std::errc::io_error)));
  }
  std::vector<std::uint8_t> out(length, 0);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
  // A short read at the end of the file sets eofbit and failbit but not badbit, so bad() tells a
  // device error from a file with too few bytes.
  if (static_cast<std::uint64_t>(in.gcount()) != length) {
    if (in.bad()) return std::unexpected(map_upload_io_error(std::make_error_code(std::errc::io_error)));
    return std::unexpected(map_upload_io_error(file_ended_early()));
  }
  return out;
}

std::error_code keep_file(const StagedSource& source, const std::filesystem::path& destination) {
  namespace fs = std::filesystem;
  fs::path temp = destination;
  // The temporary name lies in the destination's own directory, so the final rename stays on one
  // file system and replaces the target in one step. The random part keeps two copies to the same
  // destination apart.
  temp.replace_extension(random_hex() + ".keep");
  std::error_code ec;
  if (const auto* bytes = source.in_memory()) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>((*bytes)->data()), static_cast<std::streamsize>((*bytes)->size()));
    out.close();
    // Tested only after close, since buffered bytes may fail to reach the disk as late as that.
    if (!out) ec = std::make_error_code(std::errc::io_error);
  } else {
    fs::copy_file(*source.on_disk(), temp, fs::copy_options::overwrite_existing, ec);
  }
  // The kept copy is the user's alone, whatever the umask or the picked file's mode.
  if (!ec) fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (!ec) fs::rename(temp, destination, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
  }
  return ec;
}

ClientError transfer_error_to_api(const TransferError& error) {
  if (const auto* api = error.api()) return *api;
  if (error.is<TransferError::RetryAfter>()) return ClientError::server(codes::rate_limited, std::nullopt, 429);
  if (error.is<TransferError::OffsetConflict>()) return ClientError::protocol("upload conflict");
  return ClientError::server(codes::file_upload_incomplete, std::nullopt, 400);
}

// Makes the same tests in the same order as transfer_error_to_api, but a vanished upload becomes
// e2e_file, and a conflict has its own text.
ClientError encrypted_upload_error(const TransferError& error) {
  if (const auto* api = error.api()) return *api;
  if (error.is<TransferError::RetryAfter>()) return ClientError::server(codes::rate_limited, std::nullopt, 429);
  if (error.is<TransferError::OffsetConflict>()) return ClientError::protocol("upload out of step");
  return ClientError::code(codes::e2e_file);
}

}  // namespace murmelo::core
