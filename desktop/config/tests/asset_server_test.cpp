/*
 * Checks how a request becomes an asset, a content type and a page policy, using a small
 * Brotli-compressed table built at run time. One static Fixture owns the strings; the records,
 * providers and servers made from it hold views into it, so it has to outlive them. Most tests go
 * through a server from server(), which can leave out the index page or switch off completion of
 * the policy. The last two tests call the path functions, the provider and the unpacker directly.
 */
#include "config/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vy::desktop::config {
namespace {

// Compresses in one call into a buffer of the library's worst-case size. The size variable goes in
// as the capacity and comes back as the length written, to which the string is then cut.
std::string compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const uint8_t*>(data.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::byte>& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

constexpr std::string_view kPage = "<!doctype html><html><body><div id=\"root\"></div></body></html>";
constexpr std::string_view kHashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};

// A small table like the web build's, built at run time.
class Fixture {
 public:
  // The index page has to be added first, because record(false) leaves it out by skipping the
  // first entry.
  Fixture() {
    add("/index.html", kPage);
    add("/assets/index-AAAA1111.js", "console.log(1)");
    add("/assets/index-BBBB2222.css", "body{}");
    // The length is given because the data contains zero bytes; built from the bare literal, the
    // string would end at the first one.
    add("/assets/inter-CCCC3333.woff2", std::string("wOF2\0\1\0\0", 8));
    add("/assets/ring-DDDD4444.mp3", std::string("ID3\4\0\0\0\0", 8));
    add("/assets/wall-EEEE5555.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // The extension is unknown, so the type has to come from the content.
    add("/assets/data-FFFF6666.weird", "plain words");
    add("/about.html", "<p>about</p>");
    add("/sub/index.html", "<p>sub</p>");
    // Two placeholders in one page show that each occurrence gets its own nonce.
    add("/nonce.html", std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                           "\" src=\"/a.js\"></script><script nonce=\"" +
                           std::string(kScriptNoncePlaceholder) + "\" src=\"/b.js\"></script>");
    // Half a stream is still found by its key but cannot be unpacked, which separates a failed
    // lookup from a failed decompression.
    std::string broken = compress("<p>broken</p>");
    broken.resize(broken.size() / 2);
    add_stored("/broken.html", broken);
    // The page's own hash repeats the first one of the general list, so a test can see that
    // repeats are kept.
    page_hashes_.push_back({"/about.html", std::span(kHashes).first(1)});
  }

  // The record holds views into this object and copies none of the data.
  AssetRecord record(bool with_index = true) const {
    AssetRecord r;
    r.table = with_index ? std::span(entries_) : std::span(entries_).subspan(1);
    r.script_hashes = kHashes;
    r.page_hashes = page_hashes_;
    return r;
  }

 private:
  void add(std::string_view key, std::string_view data) { add_stored(key, compress(data)); }
  void add_stored(std::string_view key, std::string stored) {
    keys_.emplace_back(key);
    stored_.push_back(std::move(stored));
    // The entry views the strings just stored, so both have to be in place before it is made.
    entries_.push_back({keys_.back(), stored_.back()});
  }
  // Deques, because push_back leaves existing elements where they are. A vector would move its
  // strings when it grows, and the views in entries_ would dangle.
  std::deque<std::string> keys_;
  std::deque<std::string> stored_;
  std::vector<AssetEntry> entries_;
  std::vector<PageHashes> page_hashes_;
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

AssetServer server(bool with_index = true, bool complete = true) {
  return AssetServer(std::make_shared<const AssetProvider>(fixture().record(with_index)),
                     configured_policy("vy.example"), complete);
}

TEST(AssetServer, ResolvesRequestsToAssets) {
  struct Case {
    std::string_view request;
    int status;
    std::string_view type;
    std::string_view body_starts;  // "" for the page
    bool policy;
  };
  // The rows show an order of candidates for navigation: the path itself, then with ".html" added,
  // then its index.html, and last the main page. So "/about" finds about.html, "/sub" finds
  // sub/index.html and "/chats/42" ends at the main page. Paths under /assets/ and names such as
  // favicon.ico get a 404 instead of that last step.
  const Case cases[] = {
      // The page, and the navigation fallbacks to it.
      {"", 200, "text/html", kPage, true},
      {"/", 200, "text/html", kPage, true},
      {"/index.html", 200, "text/html", kPage, true},
      {"/index.html/", 200, "text/html", kPage, true},
      {"/index", 200, "text/html", kPage, true},
      {"/index.html?view=call", 200, "text/html", kPage, true},
      {"index.html?view=call#top", 200, "text/html", kPage, true},
      {"vy-app://localhost/index.html?view=call", 200, "text/html", kPage, true},
      {"/%69ndex%2Ehtml", 200, "text/html", kPage, true},
      {"/INDEX.HTML", 200, "text/html", kPage, true},
      {"/chats/42", 200, "text/html", kPage, true},
      {"/about", 200, "text/html", "<p>about", true},
      {"/sub", 200, "text/html", "<p>sub", true},
      {"/sub/", 200, "text/html", "<p>sub", true},
      {"/broken.html", 200, "text/html", kPage, true},  // does not decompress: next candidate
      // Files, by extension or by content.
      {"/assets/index-AAAA1111.js", 200, "text/javascript", "console", false},
      {"/assets/index-BBBB2222.css", 200, "text/css", "body", false},
      {"/assets/inter-CCCC3333.woff2", 200, "application/font-woff", "wOF2", false},
      {"/assets/ring-DDDD4444.mp3", 200, "audio/mpeg", "ID3", false},
      {"/assets/wall-EEEE5555.svg", 200, "image/svg+xml", "<svg", false},
      {"/assets/data-FFFF6666.weird", 200, "text/html", "plain", false},
      {"/./assets//index-AAAA1111.js", 200, "text/javascript", "console", false},
      {"/assets\\index-AAAA1111.js", 200, "text/javascript", "console", false},
      {"/assets/index%2DAAAA1111.js", 200, "text/javascript", "console", false},
      // A missing file is a 404, never the page under a script's type.
      {"/assets/missing-XXXX0000.js", 404, "text/plain", "asset not found: assets/missing-XXXX0000.js", false},
      {"/assets/INDEX-AAAA1111.js", 404, "text/plain", "asset not found", false},
      {"/assets/chats", 404, "text/plain", "asset not found", false},
      {"/favicon.ico", 404, "text/plain", "asset not found: favicon.ico", false},
      {"/assets/../index.html", 404, "text/plain", "asset not found", false},
  };
  AssetServer s = server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    AssetResponse r = s.serve(c.request);
    EXPECT_EQ(r.status, c.status);
    // The name is in lower case here and capitalised in other tests, so the lookup has to ignore
    // case.
    EXPECT_EQ(r.header("content-type").value_or("none"), c.type);
    EXPECT_TRUE(text_of(r.body).starts_with(c.body_starts)) << text_of(r.body);
    EXPECT_EQ(r.header("Content-Security-Policy").has_value(), c.policy);
  }
}

TEST(AssetServer, NavigationWithoutThePageIsAServerFault) {
  // Without the index entry, navigation has nothing left to fall back on and answers 500, while a
  // missing file is still a 404.
  AssetServer s = server(false);
  EXPECT_EQ(s.serve("/").status, 500);
  EXPECT_EQ(text_of(s.serve("/").body), "asset not found: index.html");
  EXPECT_EQ(s.serve("/assets/index-AAAA1111.js").status, 200);
  EXPECT_EQ(s.serve("/assets/nothing.js").status, 404);
}

// Splits a policy header into directive names and their sources: "a 'self'; b" gives a with
// "'self'" and b with an empty string. The check on emplace makes a repeated directive fail the
// test.
std::map<std::string, std::string> directives(std::string_view header) {
  std::map<std::string, std::string> out;
  std::string h(header);
  std::size_t start = 0;
  while (start < h.size()) {
    std::size_t end = h.find("; ", start);
    if (end == std::string::npos) end = h.size();
    std::string d = h.substr(start, end - start);
    std::size_t space = d.find(' ');
    EXPECT_TRUE(out.emplace(d.substr(0, space), space == std::string::npos ? "" : d.substr(space + 1)).second);
    // Steps over the two-character separator; after the last directive this passes the end of the
    // string and stops the loop.
    start = end + 2;
  }
  return out;
}

TEST(AssetServer, CompletesThePolicyOfHtmlPages) {
  AssetServer s = server();
  auto page = directives(*s.serve("/index.html").header("Content-Security-Policy"));
  EXPECT_EQ(page.size(), 12u);
  // The general script hashes follow 'self' in the order of the record.
  EXPECT_EQ(page["script-src"], "'self' 'sha256-AAAA' 'sha256-BBBB'");
  EXPECT_EQ(page["style-src"], "'self'");
  EXPECT_EQ(page["connect-src"],
            "'self' ipc: http://ipc.localhost vy-file: http://vy-file.localhost wss://*.vy.example "
            "https://*.vy.example");
  EXPECT_EQ(page["media-src"], "vy-file: http://vy-file.localhost blob: mediastream: http://127.0.0.1:*");
  EXPECT_EQ(page["frame-ancestors"], "'none'");
  EXPECT_EQ(*s.serve("/index.html?view=call").header("Content-Security-Policy"),
            *s.serve("/index.html").header("Content-Security-Policy"));

  // A page's own inline-script hashes follow the list.
  auto about = directives(*s.serve("/about.html").header("Content-Security-Policy"));
  // The first hash appears twice, since a page's own hashes are appended without removing repeats.
  EXPECT_EQ(about["script-src"], "'self' 'sha256-AAAA' 'sha256-BBBB' 'sha256-AAAA'");

  std::string header(*s.serve("/").header("Content-Security-Policy"));
  // This page has no placeholder, so its policy must not contain a nonce either.
  for (auto bad : {"unsafe-inline", "unsafe-eval", "wasm-unsafe-eval", "nonce-"})
    EXPECT_EQ(header.find(bad), std::string::npos) << bad;
  EXPECT_FALSE(header.ends_with(";"));
  EXPECT_FALSE(header.ends_with(" "));
}

TEST(AssetServer, PutsFreshNoncesWhereThePageAsksForThem) {
  AssetServer s = server();
  AssetResponse first = s.serve("/nonce.html");
  std::string body = text_of(first.body);
  EXPECT_EQ(body.find(kScriptNoncePlaceholder), std::string::npos);
  std::smatch m;
  std::regex nonce("nonce=\"([0-9]+)\"");
  std::vector<std::string> in_body;
  // The iterators refer to body and nonce instead of copying them, so both have to be named
  // objects that live through the loop.
  for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce); it != std::sregex_iterator(); ++it)
    in_body.push_back((*it)[1]);
  ASSERT_EQ(in_body.size(), 2u);
  auto d = directives(*first.header("Content-Security-Policy"));
  // The policy lists the nonces in the order they have in the page, after 'self' and before the
  // hashes.
  EXPECT_EQ(d["script-src"], "'self' 'nonce-" + in_body[0] + "' 'nonce-" + in_body[1] +
                                 "' 'sha256-AAAA' 'sha256-BBBB'");
  // A second request for the same page has to differ, which shows that the nonces are made for
  // each response and not once for the server.
  EXPECT_NE(text_of(s.serve("/nonce.html").body), body);
}

TEST(AssetServer, SendsThePolicyUnchangedWhenPerPageCompletionIsOff) {
  AssetServer s = server(true, false);
  EXPECT_EQ(*s.serve("/").header("Content-Security-Policy"), configured_policy("vy.example").header_value());
}

TEST(AssetRequestPath, DecodesAndNormalises) {
  EXPECT_EQ(asset_request_path(""), "index.html");
  EXPECT_EQ(asset_request_path("/"), "index.html");
  EXPECT_EQ(asset_request_path("vy-app://localhost"), "index.html");
  EXPECT_EQ(asset_request_path("/a%20b"), "a b");
  // An invalid byte becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split because
  // "\xBDA" would be read as one longer hex escape.
  EXPECT_EQ(asset_request_path("/%FF%41"), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(asset_request_path("/%C3%A9"), "\xC3\xA9");
  // A sequence cut short gives one replacement character for each of its two bytes.
  EXPECT_EQ(asset_request_path("/%E2%82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Malformed percent escapes stay as they are.
  EXPECT_EQ(asset_request_path("/%zz%4"), "%zz%4");
  EXPECT_EQ(asset_key("a/./b//c"), "/a/b/c");
  // Backslashes become slashes, but ".." is kept and not resolved, so such a key matches no entry
  // in the table.
  EXPECT_EQ(asset_key("a\\..\\b"), "/a/../b");
}

TEST(AssetProvider, FindsExactKeysAndRefusesDamagedStreams) {
  AssetProvider p(fixture().record());
  EXPECT_TRUE(p.find("/index.html"));
  EXPECT_FALSE(p.find("/Index.html"));
  EXPECT_FALSE(p.find("/index.htm"));
  EXPECT_TRUE(p.find("/broken.html"));
  EXPECT_FALSE(p.unpack("/broken.html"));
  EXPECT_FALSE(brotli_unpack(""));
  // Bytes after a complete stream make the whole input invalid, even though the stream itself
  // would decode.
  std::string trailing = compress("x") + "junk";
  EXPECT_FALSE(brotli_unpack(trailing));
  // A long run of one letter compresses to very little, so the unpacked size is far larger than
  // the stored size suggests.
  std::string big(100000, 'a');
  auto unpacked = brotli_unpack(compress(big));
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(text_of(*unpacked), big);
}

}  // namespace
}  // namespace vy::desktop::config
