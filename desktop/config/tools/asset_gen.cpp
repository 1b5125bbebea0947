// Build-time generator of the embedded web assets.
//
//   vy_asset_gen assets DIST SNAPSHOT OUT.cpp
//     Copies the web build in DIST to SNAPSHOT (the bytes the table is made of, kept
//     for the tests), brotli-compresses every file and writes OUT.cpp with the asset
//     table, the sorted script hashes and the per-page inline-script hashes.
//   vy_asset_gen blob FILE SYMBOL OUT.cpp
//     Writes OUT.cpp defining `std::span<const std::byte> SYMBOL()` over FILE's bytes.
//
// Fails (exit 1) on an HTML page with an inline script: the pages run under a policy
// that admits only the embedded script files.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/ascii.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& text) {
  std::cerr << "vy_asset_gen: " << text << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::string old{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (old == text) return;
  }
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (out.empty()) out.resize(16);
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    fail("brotli compression failed");
  out.resize(size);
  return out;
}

std::string sha256_source(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

using murmelo::text::ascii_lower;

// Every <script ...> tag of the page must load a file (a src attribute): the policy
// admits no inline script.
void check_no_inline_script(const std::string& key, const std::string& html) {
  std::string text = ascii_lower(html);
  size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    size_t end = text.find('>', at);
    if (end == std::string::npos) fail(key + ": unterminated <script> tag");
    std::string_view tag(text.data() + at, end - at);
    bool has_src = false;
    for (size_t p = tag.find("src"); p != std::string_view::npos; p = tag.find("src", p + 3)) {
      char before = tag[p - 1];
      size_t q = p + 3;
      while (q < tag.size() && tag[q] == ' ') ++q;
      if ((before == ' ' || before == '\t' || before == '\n') && q < tag.size() && tag[q] == '=')
        has_src = true;
    }
    if (!has_src) fail(key + ": inline <script> is not allowed; load scripts from files");
    at = end;
  }
}

// A C++ string literal of the bytes, in lines of bounded width.
void emit_literal(std::ostream& out, std::string_view bytes) {
  out << "\n    \"";
  size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= 100) {
      out << "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '?') {
      out << static_cast<char>(c);
      col += 1;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out << esc;
      col += 4;
    }
  }
  out << "\"";
}

std::string cpp_string(std::string_view s) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      out << '\\' << static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out << esc;
    } else
      out << static_cast<char>(c);
  }
  out << '"';
  return out.str();
}

int gen_assets(const fs::path& dist, const fs::path& snapshot, const fs::path& out_path) {
  if (!fs::is_directory(dist)) fail("no web build at " + dist.string());
  if (!fs::exists(dist / "index.html")) fail("the web build has no index.html");

  struct File {
    std::string key;
    fs::path rel;
    std::string data;
  };
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    fs::path rel = fs::relative(entry.path(), dist);
    std::string key = "/" + rel.generic_string();
    files.push_back({key, rel, read_file(entry.path())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // The snapshot holds exactly the files of this table.
  std::error_code ec;
  fs::remove_all(snapshot, ec);
  for (const File& f : files) {
    fs::path target = snapshot / f.rel;
    fs::create_directories(target.parent_path());
    std::ofstream o(target, std::ios::binary | std::ios::trunc);
    o << f.data;
    if (!o) fail("cannot write " + target.string());
  }

  std::vector<std::string> script_hashes;
  std::vector<std::string> pages;
  for (const File& f : files) {
    std::string ext = ascii_lower(f.rel.extension().string());
    if (ext == ".js" || ext == ".mjs") script_hashes.push_back(sha256_source(f.data));
    if (ext == ".html") {
      check_no_inline_script(f.key, f.data);
      pages.push_back(f.key);
    }
  }
  std::sort(script_hashes.begin(), script_hashes.end());

  std::ostringstream out;
  out << "// Generated by vy_asset_gen from the web build: do not edit.\n"
         "#include \"config/assets.h\"\n\nnamespace vy::desktop::config {\nnamespace {\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << "\nconstexpr char kData" << i << "[] =";
    emit_literal(out, brotli(files[i].data));
    out << ";\n\n";
  }
  out << "constexpr AssetEntry kEntries[] = {\n";
  for (size_t i = 0; i < files.size(); ++i)
    out << "    {" << cpp_string(files[i].key) << ", {kData" << i << ", sizeof kData" << i
        << " - 1}},\n";
  out << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  for (const auto& h : script_hashes) out << "    " << cpp_string(h) << ",\n";
  if (script_hashes.empty()) out << "    \"\",\n";
  out << "};\n\nconstexpr PageHashes kPageHashes[] = {\n";
  for (const auto& p : pages) out << "    {" << cpp_string(p) << ", {}},\n";
  out << "};\n\n}  // namespace\n\nAssetRecord embedded_assets() {\n"
         "  return AssetRecord{.table = kEntries,\n"
         "                     .script_hashes = std::span(kScriptHashes).first("
      << script_hashes.size()
      << "),\n"
         "                     .page_hashes = kPageHashes};\n}\n\n"
         "}  // namespace vy::desktop::config\n";
  write_if_changed(out_path, out.str());
  return 0;
}

int gen_blob(const fs::path& file, const std::string& symbol, const fs::path& out_path) {
  std::string data = read_file(file);
  std::ostringstream out;
  out << "// Generated by vy_asset_gen from " << file.filename().string()
      << ": do not edit.\n#include <cstddef>\n#include <span>\n\nnamespace {\nconstexpr char kBlob[] =";
  emit_literal(out, data);
  out << ";\n}  // namespace\n\nnamespace vy::desktop::config {\nstd::span<const std::byte> "
      << symbol
      << "() {\n  return std::as_bytes(std::span(kBlob, sizeof kBlob - 1));\n}\n"
         "}  // namespace vy::desktop::config\n";
  write_if_changed(out_path, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "assets") return gen_assets(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "blob") return gen_blob(args[1], args[2], args[3]);
  std::cerr << "usage: vy_asset_gen assets DIST SNAPSHOT OUT.cpp | blob FILE SYMBOL OUT.cpp\n";
  return 2;
}
