/*
 * Checks a payload against fixed limits, using nothing but the payload itself. validate_body tests
 * the version, then visits the body variant and runs the check for it; the first failure ends the
 * run and its text goes into a Malformed error. The text rules share one walker over code points,
 * all_chars, on which counting, blankness and the character bans are built. Text limits count
 * characters, while the emoji, link, file type and image limits count bytes.
 */
#include "payload/validate.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/unicode_text.h"

namespace murmelo::e2e::payload {
namespace {

constexpr std::size_t kMaxText = 8000;
constexpr std::size_t kMaxFiles = 10;
constexpr std::size_t kMaxEmojiBytes = 64;
constexpr std::size_t kMaxQuestion = 300;
constexpr std::size_t kMinOptions = 2;
constexpr std::size_t kMaxOptions = 12;
constexpr std::size_t kMaxOption = 100;
constexpr std::size_t kMaxChoices = 12;
// Choices are zero-based, so this is kMaxOptions - 1; the two limits and kMaxChoices have to
// change together.
constexpr std::uint8_t kMaxChoice = 11;
constexpr std::size_t kMaxUrlBytes = 2048;
constexpr std::size_t kMaxTitle = 200;
constexpr std::size_t kMaxDescription = 300;
constexpr std::size_t kMaxSite = 80;
// The signature test reads three bytes, so a smaller minimum would let it read past the end.
constexpr std::size_t kMinImageBytes = 3;
constexpr std::size_t kMaxImageBytes = 26624;
constexpr std::uint16_t kMaxImageSide = 1024;

using Result = E2eResult<void>;

std::unexpected<E2eError> refuse(std::string_view detail) {
  return std::unexpected(E2eError::malformed("payload", std::string(detail)));
}

// Whether f(code point) holds for every character; an ill-formed byte gives a
// negative one.
template <class F>
bool all_chars(std::string_view text, F&& f) {
  // The walk does not stop early, but f is no longer called after its first false. Empty text
  // gives true.
  bool all = true;
  unicode::each_char(text, [&](std::size_t, std::size_t, UChar32 c) { all = all && f(c); });
  return all;
}

// The sign test comes before the cast, which would turn the negative mark of an ill-formed byte
// into a huge code point. Such a byte therefore counts as non-blank.
bool is_white_space(UChar32 c) { return c >= 0 && unicode::is_white_space(static_cast<char32_t>(c)); }

bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1f) || (c >= 0x7f && c <= 0x9f); }

// Embeddings and overrides are U+202A to U+202E, isolates U+2066 to U+2069.
bool is_bidi_control(UChar32 c) { return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069); }

bool text_ok(std::string_view text) { return !is_blank(text) && count_chars(text) <= kMaxText; }

// RFC 6838 restricted-name characters.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&-^_.+").find(c) != std::string_view::npos;
}

bool is_name(std::string_view s) {
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The emptiness test must precede front(), which is undefined on an empty view.
  return !s.empty() && s.size() <= 127 && alnum(s.front()) && std::all_of(s.begin(), s.end(), is_name_char);
}

// "type/subtype", optionally followed by ";" parameters, in printable ASCII.
bool mime_ok(std::string_view mime) {
  if (mime.empty() || mime.size() > kMaxMimeBytes) return false;
  if (!std::all_of(mime.begin(), mime.end(), [](char c) { return c >= 0x20 && c <= 0x7e; })) return false;
  // Without a semicolon find gives npos and substr keeps the whole string. "text/plain;
  // charset=utf-8" leaves "text/plain", split below into "text" and "plain". A second slash or a
  // space before the semicolon fails, as neither is a name character.
  const std::string_view essence = mime.substr(0, mime.find(';'));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  return is_name(essence.substr(0, slash)) && is_name(essence.substr(slash + 1));
}

// Fields a peer gives that the rest of the system uses: bounded here.
Result check_file(const FileRef& f) {
  if (!mime_ok(f.mime)) return refuse("bad file type");
  if (f.size > kMaxFileBytes) return refuse("file too large");
  return {};
}

Result check_text(const Body::Text& b) {
  if (!text_ok(b.text)) return refuse("text empty or too long");
  const std::uint64_t chars = count_chars(b.text);
  for (const auto& m : b.mentions) {
    // The start is widened to 64 bits before the sum. In a text of 5 characters, start 3 with
    // length 2 ends at 5 and passes; length 3 ends at 6 and is refused.
    if (std::uint64_t{m.at} + m.len > chars) return refuse("a mention outside the text");
  }
  return {};
}

Result check_files(const Body::Files& b) {
  if (b.files.empty() || b.files.size() > kMaxFiles || (b.voice && b.files.size() != 1))
    return refuse("wrong number of files");
  // A caption may be blank, unlike the text of a message; just its length is limited.
  if (b.caption && count_chars(*b.caption) > kMaxText) return refuse("caption too long");
  // Nesting is ruled out for the whole list first, so the loop below needs to look one level deep
  // and no further.
  for (const auto& f : b.files) {
    if (f.thumb && f.thumb->thumb) return refuse("a preview has a preview");
  }
  for (const auto& f : b.files) {
    if (auto r = check_file(f); !r) return r;
    if (f.thumb) {
      if (auto r = check_file(*f.thumb); !r) return r;
    }
  }
  return {};
}

Result check_poll(const Body::Poll& b) {
  if (is_blank(b.question) || count_chars(b.question) > kMaxQuestion)
    return refuse("poll question empty or too long");
  if (b.options.size() < kMinOptions || b.options.size() > kMaxOptions) return refuse("wrong number of poll options");
  for (const auto& o : b.options) {
    if (is_blank(o) || count_chars(o) > kMaxOption) return refuse("poll option empty or too long");
  }
  std::vector<std::string> keys;
  keys.reserve(b.options.size());
  // Options are compared trimmed and in lower case, so "Yes" and " yes " clash. Sorting puts equal
  // keys side by side, which is what adjacent_find needs.
  for (const auto& o : b.options) keys.push_back(unicode::lower(unicode::trim(o)));
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return refuse("the same poll option twice");
  return {};
}

Result check_vote(const Body::Vote& b) {
  const bool in_range = std::all_of(b.choices.begin(), b.choices.end(), [](std::uint8_t c) { return c <= kMaxChoice; });
  // An empty list passes. How many options the poll really has is not known here; the reference
  // check compares against that.
  if (b.choices.size() > kMaxChoices || !in_range || !choices_increasing(b.choices)) return refuse("bad poll choices");
  return {};
}

bool url_ok(std::string_view url) {
  if (url.size() > kMaxUrlBytes) return false;
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  // Ill-formed bytes need their own test, since the control and white space tests are both false
  // for a negative value.
  return all_chars(url, [](UChar32 c) { return c >= 0 && !is_control(c) && !is_white_space(c); });
}

Result check_preview(const Body::LinkPreview& b) {
  if (!url_ok(b.url)) return refuse("bad preview link");
  if ((b.title && !is_plain_line(kMaxTitle, *b.title)) ||
      (b.description && !is_plain_line(kMaxDescription, *b.description)) ||
      (b.site && !is_plain_line(kMaxSite, *b.site)))
    return refuse("bad preview text");
  if (b.image) {
    const auto& img = *b.image;
    // The size tests come first so that the three index reads stay inside the buffer.
    const bool jpeg = img.size() >= kMinImageBytes && img.size() <= kMaxImageBytes && img[0] == 0xff &&
                      img[1] == 0xd8 && img[2] == 0xff;
    // An image needs both sides given, each from 1 to 1024.
    const auto side_ok = [](const std::optional<std::uint16_t>& s) { return s && *s >= 1 && *s <= kMaxImageSide; };
    if (!jpeg || !side_ok(b.width) || !side_ok(b.height)) return refuse("bad preview image");
    return {};
  }
  if (b.width || b.height) return refuse("bad preview image");
  // Without an image, a site name alone does not make a preview.
  if (!b.title && !b.description) return refuse("an empty preview");
  return {};
}

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  // The callback returns true each time because a false would stop all_chars from calling it again
  // and cut the count short.
  all_chars(text, [&](UChar32) {
    ++n;
    return true;
  });
  return n;
}

bool is_blank(std::string_view text) {
  return all_chars(text, [](UChar32 c) { return is_white_space(c); });
}

bool is_plain_line(std::size_t max_chars, std::string_view text) {
  if (is_blank(text) || count_chars(text) > max_chars) return false;
  return all_chars(text, [](UChar32 c) { return !is_control(c) && !is_bidi_control(c); });
}

bool choices_increasing(std::span<const std::uint8_t> choices) {
  // Looks for a neighbouring pair that fails to rise: {0, 2, 5} has none and passes, {1, 1} and
  // {3, 1} do not. Lists of zero or one entry pass.
  return std::adjacent_find(choices.begin(), choices.end(), [](std::uint8_t a, std::uint8_t b) { return b <= a; }) ==
         choices.end();
}

E2eResult<void> validate_body(const Payload& payload) {
  if (payload.v != kPayloadVersion) return refuse("unknown version");
  struct Check {
    Result operator()(const Body::Text& b) const { return check_text(b); }
    Result operator()(const Body::Files& b) const { return check_files(b); }
    Result operator()(const Body::Edit& b) const {
      if (!text_ok(b.text)) return refuse("text empty or too long");
      return {};
    }
    Result operator()(const Body::Delete&) const { return {}; }
    Result operator()(const Body::React& b) const {
      if (b.emoji.empty() || b.emoji.size() > kMaxEmojiBytes) return refuse("bad emoji");
      return {};
    }
    Result operator()(const Body::Poll& b) const { return check_poll(b); }
    Result operator()(const Body::Vote& b) const { return check_vote(b); }
    Result operator()(const Body::LinkPreview& b) const { return check_preview(b); }
  };
  return std::visit(Check{}, payload.b.value);
}

}  // namespace murmelo::e2e::payload
