// Walks the table generated from the web build against the files it was made from.
#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/app_context.h"

namespace vy::desktop::config {
namespace {

namespace fs = std::filesystem;

// Maps each built file to its bytes. Keys are "/" plus the path below the root with forward
// slashes, the form the embedded table uses, so the two can be compared directly. Binary mode
// keeps the bytes unchanged.
std::map<std::string, std::string> built_files() {
  std::map<std::string, std::string> files;
  const fs::path root = VY_WEB_SNAPSHOT;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files["/" + fs::relative(e.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Formats a digest as a policy source. The 32 bytes encode to 44 base64 characters plus a
// terminating zero, which fits the 64-byte buffer; with the quotes and the prefix the result has 8
// + 44 + 1 = 53 characters.
std::string sha256_source(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

TEST(EmbeddedAssets, EveryEntryDecompressesToTheBuiltFile) {
  const auto files = built_files();
  const AssetRecord record = embedded_assets();
  ASSERT_FALSE(files.empty());
  // The loop walks the table, so only this count reveals a built file that was left out of it.
  ASSERT_EQ(record.table.size(), files.size());
  for (const AssetEntry& entry : record.table) {
    SCOPED_TRACE(std::string(entry.key));
    auto file = files.find(std::string(entry.key));
    ASSERT_NE(file, files.end());
    EXPECT_TRUE(entry.key == "/index.html" || entry.key.starts_with("/assets/"));
    // Decoded by the library itself, with the exact size: one complete stream.
    std::string out(file->second.size() + 1, '\0');
    // Goes in as the capacity, one byte more than the file, and comes back as the length written.
    // A stream one byte too long therefore fails the comparison below, and a longer one does not
    // decode at all.
    std::size_t size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(entry.stored.size(), reinterpret_cast<const uint8_t*>(entry.stored.data()),
                                      &size, reinterpret_cast<uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    out.resize(size);
    EXPECT_EQ(out, file->second);
  }
}

TEST(EmbeddedAssets, HashesEveryScriptInSortedOrder) {
  std::vector<std::string> expected;
  for (const auto& [key, data] : built_files())
    if (key.ends_with(".js") || key.ends_with(".mjs")) expected.push_back(sha256_source(data));
  // The map is ordered by file name, whereas the record is ordered by the text of the hashes, so
  // the expected list has to be sorted again.
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  const AssetRecord record = embedded_assets();
  std::vector<std::string> actual(record.script_hashes.begin(), record.script_hashes.end());
  EXPECT_EQ(actual, expected);
  for (const auto& h : actual) EXPECT_EQ(h.size(), 53u) << h;
  ASSERT_EQ(record.page_hashes.size(), 1u);
  EXPECT_EQ(record.page_hashes[0].page, "/index.html");
  // The page has an entry but no hashes of its own, which fits a page without inline scripts.
  EXPECT_TRUE(record.page_hashes[0].hashes.empty());
}

TEST(EmbeddedAssets, ServesThePageUnderItsPolicy) {
  AppContext context = generate_app_context(embedded_assets());
  AssetServer server = make_asset_server(context);
  const auto files = built_files();
  const AssetRecord record = embedded_assets();

  AssetResponse page = server.serve("/index.html");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.body.data()), page.body.size()),
            files.at("/index.html"));
  std::string header(page.header("Content-Security-Policy").value_or(""));
  std::string script_src = "script-src 'self'";
  // Joins the hashes in record order, so the search below also checks that they stand together
  // right after 'self'.
  for (auto h : record.script_hashes) script_src += " " + std::string(h);
  EXPECT_NE(header.find(script_src), std::string::npos) << header;
  // Eleven separators mean twelve directives: the eleven of the configuration and the added
  // script-src.
  EXPECT_EQ(std::count(header.begin(), header.end(), ';'), 11);
  EXPECT_EQ(header.find("nonce-"), std::string::npos);

  // Every one of these falls back to the index page. Body and policy can be compared for equality
  // because the page asks for no nonce, so repeated responses are identical.
  for (auto request : {"/", "", "index.html?view=call", "/somewhere/else"}) {
    AssetResponse again = server.serve(request);
    EXPECT_EQ(again.body, page.body) << request;
    EXPECT_EQ(again.header("Content-Security-Policy"), page.header("Content-Security-Policy")) << request;
  }
  for (const auto& [key, data] : files) {
    // The index page is checked above and is the one file here that carries a policy.
    if (key == "/index.html") continue;
    AssetResponse r = server.serve(key);
    EXPECT_EQ(r.status, 200) << key;
    EXPECT_FALSE(r.header("Content-Security-Policy")) << key;
    if (key.ends_with(".js")) {
      EXPECT_EQ(r.header("Content-Type"), "text/javascript") << key;
    } else if (key.ends_with(".css")) {
      EXPECT_EQ(r.header("Content-Type"), "text/css") << key;
    }
  }
  EXPECT_EQ(server.serve("/assets/not-built-00000000.js").status, 404);
}

// The page loads most of its code later, chunk by chunk: every chunk and stylesheet a
// script names (its imports, and the lists the loader fetches ahead) must be in the table.
TEST(EmbeddedAssets, EveryChunkAScriptNamesIsEmbedded) {
  const auto files = built_files();
  // Counts the names that were checked, so a scan that recognises nothing cannot pass unnoticed.
  std::size_t named = 0;
  for (const auto& [key, text] : files) {
    if (!key.ends_with(".js")) continue;
    // Takes each quote as a possible closing one and looks back to the quote before it. In
    // import"./a-1.js" the first quote has none before it and is skipped; the second gives
    // ./a-1.js, which is looked up as /assets/a-1.js. Text between two strings is picked up as
    // well and is sorted out by the checks below.
    for (std::size_t end = text.find('"'); end != std::string::npos; end = text.find('"', end + 1)) {
      std::size_t start = text.rfind('"', end - 1);
      // With end at 0 the search position above wraps round to the end of the text and may find a
      // later quote; this test discards that result before it is used.
      if (start == std::string::npos || end == 0) continue;
      std::string_view name(text.data() + start + 1, end - start - 1);
      // The length limit drops long stretches of code that lie between two strings.
      if (name.size() > 200 || !(name.ends_with(".js") || name.ends_with(".css"))) continue;
      std::string asset;
      // Names starting with "./" are siblings of the script in /assets/, and names starting with
      // "assets/" are relative to the root. Other forms, deeper relative paths among them, are not
      // checked.
      if (name.starts_with("./") && name.find('/', 2) == std::string_view::npos) asset = "/assets/" + std::string(name.substr(2));
      else if (name.starts_with("assets/")) asset = "/" + std::string(name);
      else continue;
      ++named;
      EXPECT_TRUE(files.contains(asset)) << key << " names " << name;
    }
  }
  // The start loads the shell first and the rest as it is needed: a build of one chunk
  // would name none.
  EXPECT_GT(named, 20u);
}

TEST(EmbeddedAssets, PageLoadsItsScriptsFromFilesOnly) {
  std::string page = built_files().at("/index.html");
  std::string lower = page;
  // Lower-casing makes the searches below independent of case, which is why they are written in
  // lower case. The parameter is unsigned char because tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(lower.find("<html lang=\"en\" dir=\"ltr\""), std::string::npos);
  EXPECT_NE(lower.find("<title>velko</title>"), std::string::npos);
  EXPECT_NE(lower.find("id=\"root\""), std::string::npos);
  // The policy travels in the response header, so the page must not bring one of its own.
  EXPECT_EQ(lower.find("http-equiv=\"content-security-policy\""), std::string::npos);
  for (std::size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1)) {
    // The tag ends before its ">", so only attributes are searched. The space in " src=" keeps a
    // name such as data-src from counting.
    std::string tag = lower.substr(at, lower.find('>', at) - at);
    EXPECT_NE(tag.find(" src="), std::string::npos) << tag;
  }
}

}  // namespace
}  // namespace vy::desktop::config
