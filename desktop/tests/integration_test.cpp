// The desktop integration's rules without a window: preference arguments and the
// atomic writer, contact links, the addresses the opener gets, version ordering, the
// minisign check and the update check against a local HTTPS feed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "crypto/ed25519.h"
#include "files/user_umask.h"
#include "json/base64.h"
#include "commands/integration/integration_commands.h"
#include "links/links.h"
#include "links/open_links.h"
#include "prefs/prefs.h"
#include "notify/tray.h"
#include "updater/updater.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"
#include "tls/tls_server.h"
#include "support/wait.h"

namespace vy::desktop {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace crypto = murmelo::e2e::crypto;

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives the same
// empty string as an empty file, so callers that care must look for some content, as
// wait_for_marker does with its newline.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parent folders do not exist at the first save, so success also shows that the writer makes
// them. A save that works leaves no .tmp file behind, and a save that fails leaves the earlier
// contents readable.
TEST(PrefsWriter, WritesThroughATemporaryFileAndReportsFailures) {
  vy::testing::TempDir dir;
  auto path = dir / "new" / "folder" / "general.json";
  // The two values are positional: start_hidden, then tray. The exact text compared next also
  // fixes the key order and the absence of spaces.
  ASSERT_TRUE(save_general_prefs(GeneralPrefs{true, false}, path));
  EXPECT_EQ(slurp(path), R"({"start_hidden":true,"tray":false})");
  EXPECT_FALSE(fs::exists(dir / "new" / "folder" / "general.json.tmp"));

  // The temporary file cannot be written: the error comes back, the old file stays.
  fs::create_directories(dir / "new" / "folder" / "general.json.tmp");
  // A directory now sits where the temporary file goes, so opening it for writing fails whatever
  // the user's rights are, even for root. The values are the opposite of the saved ones, so an
  // overwrite would show in the text.
  auto failed = save_general_prefs(GeneralPrefs{false, true}, path);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("general.json.tmp"), std::string::npos) << failed.error();
  EXPECT_EQ(slurp(path), R"({"start_hidden":true,"tray":false})");

  // The folder cannot be made.
  std::ofstream(dir / "file") << "x";
  // "file" is a regular file, so no folder of that name can be made for the target to live in.
  EXPECT_FALSE(save_notify_prefs_file(NotifyPrefs{}, dir / "file" / "notifications.json"));

  ASSERT_TRUE(save_notify_prefs_file(NotifyPrefs{}, dir / "notifications.json"));
  EXPECT_EQ(slurp(dir / "notifications.json"), notify_prefs_to_json(NotifyPrefs{}));
}

// A missing field takes its default and an unknown one is ignored, but one field with a wrong type
// or value refuses the whole argument. For quiet_from, 1500 is kept as given, without clamping,
// while 70000 is refused.
TEST(PrefsArguments, NotifyPrefsTakeDefaultsAndRefuseWrongValues) {
  NotifyPrefs quiet_1500;
  quiet_1500.quiet_from = 1500;
  NotifyPrefs paused;
  paused.paused_until = 1700000000;
  struct Case {
    const char* prefs;
    // nullopt means that the argument is refused, which differs from a NotifyPrefs full of
    // defaults: {} gives the defaults, null gives a refusal.
    std::optional<NotifyPrefs> want;
  };
  const Case cases[] = {
      {R"({})", NotifyPrefs{}},
      {R"({"quiet_from": 1500})", quiet_1500},
      {R"({"paused_until": 1700000000, "extra": true})", paused},
      {R"({"paused_until": null})", NotifyPrefs{}},
      {R"({"paused_until": 1.5})", std::nullopt},
      {R"({"quiet_from": 70000})", std::nullopt},
      {R"({"mode": "All"})", std::nullopt},
      {R"({"show": "everything"})", std::nullopt},
      {R"({"sound": 1})", std::nullopt},
      {R"(null)", std::nullopt},
      {R"([true])", std::nullopt},
  };
  // json::parse throws on malformed text, so each case must be valid JSON; what is tested here is
  // the meaning of the value, not its syntax.
  for (const auto& c : cases) EXPECT_EQ(read_notify_prefs_arg(json::parse(c.prefs)), c.want) << c.prefs;
}

// Unlike the notification preferences, nothing is filled in here: leaving out open_at_login
// refuses the argument, and so does the string "yes" in place of a boolean. Extra keys are still
// ignored.
TEST(PrefsArguments, GeneralPrefsNeedAllThreeBooleans) {
  auto read = [](const char* text) { return read_general_prefs_arg(json::parse(text)); };
  auto all = read(R"({"open_at_login": true, "start_hidden": false, "tray": false, "other": 1})");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->open_at_login);
  EXPECT_FALSE(all->start_hidden);
  EXPECT_FALSE(all->tray);
  EXPECT_FALSE(read(R"({"tray": true, "start_hidden": false})"));
  EXPECT_FALSE(read(R"({"open_at_login": "yes", "start_hidden": false, "tray": true})"));
  EXPECT_FALSE(read(R"([true, false, true])"));
}

TEST(Tray, LabelsAndPauseToggle) {
  // The first argument picks Arabic over English, the second says whether a pause is running and
  // so turns the label from pausing to resuming.
  EXPECT_EQ(tray_labels(false, false).pause, "Pause notifications for 1 hour");
  EXPECT_EQ(tray_labels(false, true).pause, "Resume notifications");
  EXPECT_EQ(tray_labels(true, false).open, "فتح فيلكو");
  EXPECT_EQ(tray_labels(true, true).pause, "استئناف الإشعارات");
  NotifyPrefs p;
  auto paused = toggled_pause(p, 1000);
  // Times are in seconds: a pause begun at 1000 lasts 3600 and so ends at 4600.
  EXPECT_EQ(paused.paused_until, 4600);
  // 2000 is before the end at 4600, so the pause is still running and the toggle clears it.
  EXPECT_EQ(toggled_pause(paused, 2000).paused_until, std::nullopt);
  // A pause that ran out starts a new hour.
  EXPECT_EQ(toggled_pause(paused, 5000).paused_until, 8600);
}

// The scheme, the host and the name are matched without regard to case, and the name comes back in
// lower case. One trailing slash is dropped, two are not. Percent escapes are refused rather than
// decoded, and a port, a query, a fragment or user information, even an empty one before the @,
// refuses the link.
TEST(ContactLinks, AcceptedAndRefused) {
  // These sit on both sides of the length limit: 32 characters are the longest name accepted, 33
  // are one too many.
  std::string name32(32, 'a'), name33(33, 'a');
  struct Case {
    std::string url;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"velko://u/alice", "alice"},
      {"velko://u/Alice", "alice"},
      {"velko://U/alice", "alice"},
      {"VELKO://u/alice", "alice"},
      {"velko://u/alice/", "alice"},
      {"velko://u/a.b_c-9", "a.b_c-9"},
      {"velko://u/" + name32, name32},
      {"velko://u/" + name33, std::nullopt},
      {"velko://u/", std::nullopt},
      {"velko://u", std::nullopt},
      {"velko://u/alice//", std::nullopt},
      {"velko://u/a/b", std::nullopt},
      {"velko://u/ali%20ce", std::nullopt},
      {"velko://u/ali+ce", std::nullopt},
      {"velko://u/\xC3\xA9mile", std::nullopt},
      {"velko://u/alice?x=1", std::nullopt},
      {"velko://u/alice#top", std::nullopt},
      {"velko://u:8080/alice", std::nullopt},
      {"velko://bob@u/alice", std::nullopt},
      {"velko://:pw@u/alice", std::nullopt},
      {"velko://@u/alice", std::nullopt},
      {"velko://:@u/alice", std::nullopt},
      {"velko://x/alice", std::nullopt},
      {"velko:u/alice", std::nullopt},
      {"https://u/alice", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(contact_link_name(c.url), c.name) << c.url;
}

// A delivery is a JSON array of addresses and is taken whole or not at all: one number or one
// string that is no URL spoils the good address beside it.
TEST(ContactLinks, DeliveryPayloads) {
  // The https address passes, since this step only checks that the entries are URLs. Choosing the
  // contact links among them is left to contact_link_name.
  EXPECT_EQ(deep_link_urls(R"(["velko://u/a", "https://x.example/"])"),
            (std::vector<std::string>{"velko://u/a", "https://x.example/"}));
  // An empty array is a valid delivery with nothing in it, so it gives an empty list and not
  // nullopt.
  EXPECT_EQ(deep_link_urls("[]"), std::vector<std::string>{});
  EXPECT_EQ(deep_link_urls(R"("velko://u/a")"), std::nullopt);
  EXPECT_EQ(deep_link_urls(R"(["velko://u/a", 1])"), std::nullopt);
  EXPECT_EQ(deep_link_urls(R"(["velko://u/a", "no url"])"), std::nullopt);
  EXPECT_EQ(deep_link_urls("[oops"), std::nullopt);
}

// Only http and https addresses with a host get through. The result is the normalised address, not
// the input: surrounding white space goes, including the Unicode em space, the scheme and host
// turn to lower case, a bare host gains "/", Unicode hosts turn into their xn-- form and non-ASCII
// path bytes are percent-encoded. The path keeps its case.
TEST(OpenLink, AllowedAndRefusedSchemes) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;
  };
  const Case cases[] = {
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"  http://example.com/x \t", "http://example.com/x"},
      {"https://example.com", "https://example.com/"},
      {"HTTPS://EXAMPLE.COM/Path", "https://example.com/Path"},
      {"\xE2\x80\x83https://example.com/\xE2\x80\x83", "https://example.com/"},
      // Arabic paths, Unicode hosts and a space in the query open as a browser would write them
      {"https://ar.wikipedia.org/wiki/\xD9\x85\xD8\xB5\xD8\xB1", "https://ar.wikipedia.org/wiki/%D9%85%D8%B5%D8%B1"},
      {"https://\xE4\xBE\x8B\xE3\x81\x88.jp/", "https://xn--r8jz45g.jp/"},
      {"https://example.com/?q=a b", "https://example.com/?q=a%20b"},
      {"https://user@\xE4\xBE\x8B\xE3\x81\x88.jp:8443/x", "https://user@xn--r8jz45g.jp:8443/x"},
      {"https://bad host.com/", std::nullopt},
      {"https://xn--a.com\xE2\x80\x8B/", std::nullopt},
      {"ftp://example.com/", std::nullopt},
      {"mailto:a@example.com", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ws://example.com/", std::nullopt},
      {"wss://example.com/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"example.com", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"http:example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = link_to_open(c.url);
    if (c.opened) {
      // The word "refused" stands in for a missing result, so an unexpected refusal shows up as a
      // plain mismatch instead of a read of an empty value.
      EXPECT_EQ(got.value_or("refused"), *c.opened) << c.url;
    } else {
      // The message is built only when the assertion fails, which is exactly when got holds a
      // value, so reading *got there is valid.
      ASSERT_FALSE(got) << c.url << " gave " << *got;
      EXPECT_EQ(murmelo::core::client_error_code(got.error()), "client.config");
    }
  }
}

TEST(OpenContact, EmailAndPhoneForms) {
  std::string local64(64, 'a'), local65(65, 'a');
  // ".com" adds four characters, so the two domains are 249 + 4 = 253 and 250 + 4 = 254 long,
  // either side of the limit. The local parts above do the same for 64 and 65.
  std::string domain253 = std::string(249, 'd') + ".com", domain254 = std::string(250, 'd') + ".com";
  struct Case {
    std::string kind, value;
    std::optional<std::string> opened;
  };
  // The part before the @ may have dots anywhere, but must be ASCII; the domain needs an inner dot
  // and may neither start nor end with one. A phone number is 7 to 15 digits after at most one
  // plus, without spaces. The kind is matched exactly, so "Email" is refused.
  const Case cases[] = {
      {"email", "a.b+c@example.com", "mailto:a.b+c@example.com"},
      {"email", ".a..b.@example.com", "mailto:.a..b.@example.com"},
      {"email", local64 + "@example.com", "mailto:" + local64 + "@example.com"},
      {"email", local65 + "@example.com", std::nullopt},
      {"email", "a@" + domain253, "mailto:a@" + domain253},
      {"email", "a@" + domain254, std::nullopt},
      {"email", "a@.example.com", std::nullopt},
      {"email", "a@example.com.", std::nullopt},
      {"email", "a@localhost", std::nullopt},
      {"email", "a@exa_mple.com", std::nullopt},
      {"email", "@example.com", std::nullopt},
      {"email", "\xC3\xA9@example.com", std::nullopt},
      {"email", "a@b@example.com", std::nullopt},
      {"email", "no-at-sign", std::nullopt},
      {"phone", "+123456789012345", "tel:+123456789012345"},
      {"phone", "1234567", "tel:1234567"},
      {"phone", "1234567890123456", std::nullopt},
      {"phone", "123456", std::nullopt},
      {"phone", "+", std::nullopt},
      {"phone", "++1234567", std::nullopt},
      {"phone", "123 4567", std::nullopt},
      {"phone", "", std::nullopt},
      {"Email", "a@example.com", std::nullopt},
      {"PHONE", "1234567", std::nullopt},
      {"fax", "1234567", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = contact_to_open(c.kind, c.value);
    // Turning the result into an optional lets one comparison cover both outcomes, an address and
    // a refusal.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.opened) << c.kind << " " << c.value;
  }
}

TEST(OpenLegal, PagesLanguagesAndServerOverride) {
  vy::testing::TempDir dir;
  // The folder passed here is where server.json is looked for, and the last argument is the server
  // used while that file does not exist.
  auto open = [&](std::string_view page, std::string_view lang) {
    return legal_page_to_open(page, lang, dir.path(), "https://api.vy.example/");
  };
  // The trailing slash of the server address is not doubled when the page name is added.
  EXPECT_EQ(open("privacy", "ar").value_or(""), "https://api.vy.example/privacy?lang=ar");
  // A language without a page of its own falls back to English, whereas an unknown page name, such
  // as "Terms" with a capital, is refused.
  EXPECT_EQ(open("terms", "fr").value_or(""), "https://api.vy.example/terms?lang=en");
  EXPECT_FALSE(open("Terms", "en"));
  // With an empty folder path the page is refused, even though a default server is given.
  EXPECT_FALSE(legal_page_to_open("terms", "en", {}, "https://api.vy.example/"));

  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next line reads the complete file. Opening it again further down truncates the old text.
  std::ofstream(dir / "server.json") << R"({"server_url": "https://chat.example/api", "other": 1})";
  EXPECT_EQ(open("terms", "en").value_or(""), "https://chat.example/api/terms?lang=en");
  // An override that cannot be used is an error and does not fall back to the default server;
  // plain http is such a case, and so is the empty file below.
  std::ofstream(dir / "server.json") << R"({"server_url": "http://chat.example/"})";
  ASSERT_FALSE(open("terms", "en"));
  EXPECT_EQ(murmelo::core::client_error_code(open("terms", "en").error()), "client.config");
  std::ofstream(dir / "server.json") << "";
  // An empty server.json is not the same as none: the file exists but holds no JSON, so the page
  // is refused.
  EXPECT_FALSE(open("terms", "en"));
}

// version_below answers whether the current version is older than the required one. A requirement
// that is absent or is no full version, such as "0.6" or "0.06.0" with its leading zero, gives
// false. White space and leading v's are stripped from it first.
TEST(UpdateVersions, Below) {
  struct Case {
    const char* current;
    std::optional<const char*> required;
    bool below;
  };
  // Numeric parts compare as numbers, so 0.10.0 is above 0.9.9 and rc.2 is below rc.10. A
  // pre-release is below its release, a numeric pre-release part is below a word, and a longer
  // pre-release is above its own prefix.
  const Case cases[] = {
      {"0.5.0", std::nullopt, false},
      {"0.5.0", "0.6.0", true},
      {"0.5.0", "v0.6.0", true},
      {"0.5.0", "vv0.6.0", true},
      {"0.5.0", " 0.6.0 ", true},
      {"0.5.0", "0.6", false},
      {"0.5.0", "0.06.0", false},
      {"0.5.0", "0.5.0", false},
      {"0.5.0", "0.5.0-rc.1", false},
      {"0.5.0-rc.1", "0.5.0", true},
      {"0.5.0-rc.2", "0.5.0-rc.10", true},
      {"0.5.0-beta", "0.5.0-rc.1", true},
      {"0.5.0-rc.1", "0.5.0-beta", false},
      {"0.5.0-1", "0.5.0-alpha", true},
      {"0.5.0-alpha", "0.5.0-alpha.1", true},
      // Build metadata never orders versions.
      {"0.5.0", "0.5.0+build.2", false},
      {"0.5.0+build.2", "0.5.0+build.10", false},
      {"0.5.0+build.9", "0.6.0+build.1", true},
      {"0.10.0", "0.9.9", false},
      {"0.5.0", "1.2.3-beta", true},
      {"0.5.0", "not a version", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> required;
    // The conversion is done by hand only when a value is there, so a missing requirement reaches
    // version_below as nullopt and not as an empty string.
    if (c.required) required = *c.required;
    EXPECT_EQ(version_below(c.current, required), c.below) << c.current << " < " << c.required.value_or("none");
  }
}

// A minisign key pair and signer for the tests.
struct Signer {
  // Each signer makes its own random key pair. value() throws if that fails, so a test never runs
  // with an empty key.
  crypto::Ed25519KeyPair keys = crypto::ed25519_generate().value();
  // These eight bytes go into both the public key line and the signature line, where a verifier
  // can compare them before it does any arithmetic.
  std::vector<std::uint8_t> key_id = {1, 2, 3, 4, 5, 6, 7, 8};

  std::string public_key_file() const {
    // The key line holds 2 algorithm letters, the 8 byte key id and the 32 byte Ed25519 key: 42
    // bytes, which become 56 base64 characters.
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id.begin(), key_id.end());
    raw.insert(raw.end(), keys.public_key.begin(), keys.public_key.end());
    return "untrusted comment: minisign public key\n" + murmelo::json::base64_encode(raw) + "\n";
  }
  std::string public_key_b64() const {
    // The whole two-line key file is encoded once more, so the key inside it is base64 within
    // base64. This is the form the updater settings take, and offer() wraps the signature file in
    // the same way.
    auto text = public_key_file();
    return murmelo::json::base64_encode(std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // The signature file of `data` (prehashed unless `legacy`).
  std::string sign(std::string_view data, bool legacy = false, std::string comment = "timestamp:1") const {
    // What gets signed is either the data itself (legacy) or its 64 byte BLAKE2b-512 digest. The
    // verifier has to be told which one, by the letters put at the head of the signature line.
    std::vector<std::uint8_t> message;
    if (legacy) {
      message.assign(data.begin(), data.end());
    } else {
      // EVP_Digest writes straight into this buffer, so it must have its full 64 bytes before the
      // call.
      message.resize(64);
      unsigned len = 0;
      EVP_Digest(data.data(), data.size(), message.data(), &len, EVP_blake2b512(), nullptr);
    }
    auto sig = crypto::ed25519_sign(keys.private_key.view(), message).value();
    // "Ed" marks a signature over the data, "ED" one over the digest. The line then holds 2 + 8 +
    // 64 = 74 bytes.
    std::vector<std::uint8_t> line = {'E', legacy ? std::uint8_t('d') : std::uint8_t('D')};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    // The second signature covers the first signature's 64 bytes followed by the comment text
    // alone, without the "trusted comment: " label or the newline. This ties the comment to this
    // one signature, so neither can be exchanged without the other.
    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    auto global = crypto::ed25519_sign(keys.private_key.view(), global_message).value();
    return "untrusted comment: signature\n" + murmelo::json::base64_encode(line) + "\ntrusted comment: " + comment +
           "\n" + murmelo::json::base64_encode(global) + "\n";
  }
};

TEST(Minisign, VerifiesAndRefuses) {
  Signer signer;
  auto key = parse_minisign_key(signer.public_key_file());
  ASSERT_TRUE(key) << key.error();
  std::string data = "the package";
  // On success the result is the trusted comment itself, which the caller can go on to search for
  // a version.
  EXPECT_EQ(verify_minisign(*key, data, signer.sign(data)), "timestamp:1");
  EXPECT_TRUE(verify_minisign(*key, data, signer.sign(data, true)));
  // Fields of the comment are split at tabs and the version is the one that starts with
  // "version:". A version that merely appears in a file name does not count.
  EXPECT_EQ(trusted_comment_version("timestamp:1\tversion:0.6.0\tfile:vy.run"), "0.6.0");
  EXPECT_EQ(trusted_comment_version("version:1.0.0"), "1.0.0");
  EXPECT_EQ(trusted_comment_version("timestamp:1 file:vy-0.6.0.run"), std::nullopt);
  // The text differs from the signed one in its last letter only.
  EXPECT_FALSE(verify_minisign(*key, "the packagf", signer.sign(data)));

  auto sig = signer.sign(data);
  // The trusted comment is signed too.
  auto comment_at = sig.find("timestamp:1");
  auto changed = sig;
  // "timestamp:1" is 11 characters long. Both base64 lines stay as they were and the signature
  // still fits the data, so only the second signature can catch this change.
  changed.replace(comment_at, 11, "timestamp:2");
  EXPECT_FALSE(verify_minisign(*key, data, changed));

  Signer other;
  EXPECT_FALSE(verify_minisign(*key, data, other.sign(data)));
  other.key_id = signer.key_id;
  EXPECT_FALSE(verify_minisign(*key, data, other.sign(data)));
  EXPECT_FALSE(verify_minisign(*key, data, "untrusted comment: x\nnot base64\n"));
  EXPECT_FALSE(verify_minisign(*key, data, ""));
  // "AAAA" is valid base64 but decodes to 3 bytes, far short of the 42 a key line holds.
  EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nAAAA\n"));
}

// A feed on a reserved test domain (the sources' default) is no feed: such a build
// checks nothing, instead of failing at every start.
TEST(UpdateFeedHost, OnlyARealHostIsAFeed) {
  // The last label of the host decides, so a.test is reserved while mytest and testing.example.org
  // are not. Case, a trailing dot and a port make no difference. Plain http is no feed, even on a
  // real host.
  const std::pair<const char*, bool> cases[] = {
      {"https://updates.vy.example/latest.json", false}, {"https://updates.VY.EXAMPLE./latest.json", false},
      {"https://example/latest.json", false},           {"https://feed.invalid/latest.json", false},
      {"https://a.test:8443/latest.json", false},       {"https://localhost/latest.json", false},
      {"", false},                                      {"http://updates.vy.com/latest.json", false},
      {"https://updates.vy.com/latest.json", true},     {"https://testing.example.org/latest.json", true},
      {"https://mytest/latest.json", true},
  };
  for (const auto& [endpoint, real] : cases) EXPECT_EQ(is_real_update_feed(endpoint), real) << endpoint;
}

// The update feed: latest.json and the package, over HTTPS from the test CA.
class UpdateFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the test CA's bundle must be on disk and in force as the certificate file
    // before a check connects, or the feed's certificate would not be trusted. The optional
    // members exist because they can only be built here, once the bundle has a path.
    bundle_ = ca_.write_bundle(dir_.path());
    cert_file_.emplace(bundle_);
    server_.emplace(ca_.issue_server(), [this](const vy::testing::HttpRequest& r) { return serve(r); });
  }

  vy::testing::Reply serve(const vy::testing::HttpRequest& r) {
    // Requests are answered while the test thread is busy with its check. offer() takes the same
    // lock, so a request sees the feed either before or after a new offer, not halfway.
    std::lock_guard lock(mutex_);
    std::string target(r.target());
    if (target == "/latest.json") return vy::testing::Reply::json(feed_status_, feed_);
    if (target == "/package") {
      // The count lets a test prove that a package was not even asked for.
      ++package_requests_;
      return vy::testing::Reply::text(200, package_, "application/octet-stream");
    }
    return vy::testing::Reply::text(404, "no");
  }

  // A release document offering `version` with the package signed as `signature`.
  void offer(std::string version, std::string signature, std::string extra = "") {
    std::lock_guard lock(mutex_);
    json::object platforms;
    // The key is the same update_platform() that check() puts into the settings, so the offer is
    // found on whatever machine runs the tests.
    platforms[update_platform()] = json::object{
        {"url", server_->https_url("package")},
        {"signature", murmelo::json::base64_encode(std::vector<std::uint8_t>(signature.begin(), signature.end()))}};
    // The version and extra are pasted in as raw text. extra therefore has to start with its own
    // comma, as in ,"critical":true, and version must not need escaping. The package is not copied
    // into the offer: the server sends package_ as it stands when asked, so set it before signing
    // it.
    feed_ = R"({"version":")" + version + R"(","platforms":)" + json::serialize(platforms) + extra + "}";
  }

  std::expected<UpdateOutcome, UpdateFailure> check(std::optional<std::string> required,
                                                     std::shared_ptr<vy::shell::Repeated> failures = nullptr) {
    UpdaterSettings s;
    s.endpoint = server_->https_url("latest.json");
    s.public_key_b64 = signer_.public_key_b64();
    // The running version is fixed here, and the versions offered and required in the tests are
    // chosen around 0.5.0.
    s.current_version = "0.5.0";
    s.user_agent = "Vy-Desktop/0.5.0";
    s.platform = update_platform();
    s.download_dir = dir_ / "updates";
    s.runtime = &runtime_;
    // When it is null, the check has no memory of earlier failures to share.
    s.failures = std::move(failures);
    return runtime_.block_on(check_for_update(std::move(s), std::move(required)));
  }

  // An installer that leaves its own text in a marker file, so the test sees what ran.
  std::string installer(std::string_view says) const {
    // echo ends the line with a newline, which wait_for_marker takes as the sign that the text is
    // complete. The quotes keep a marker path with spaces in one piece.
    return "#!/bin/sh\necho " + std::string(says) + " > '" + (dir_ / "installed").string() + "'\n";
  }
  // The marker's text once the detached installer has written it.
  std::string wait_for_marker() const {
    // The shell writes the line at once; a file without its newline is still being written.
    std::string text;
    // If the marker never completes, the last text read is returned anyway, so the caller's
    // comparison fails and shows what was there.
    vy::testing::wait_until([&] {
      text = slurp(dir_ / "installed");
      return text.ends_with('\n');
    });
    return text;
  }

  vy::testing::TempDir dir_;
  vy::testing::TestCa ca_;
  fs::path bundle_;
  std::optional<vy::testing::ScopedCertFile> cert_file_;
  std::optional<vy::testing::TlsServer> server_;
  murmelo::core::Runtime runtime_{murmelo::core::RuntimeOptions{2, 1}};
  Signer signer_;
  std::mutex mutex_;
  unsigned feed_status_ = 200;
  std::string feed_;
  std::string package_ = "#!/bin/sh\necho installing\n";
  int package_requests_ = 0;
};

// The four offers are the same version, an older one, the same one with build metadata and a
// pre-release of it; none counts as newer than 0.5.0.
TEST_F(UpdateFeed, NothingNewerAndOlderOffersFetchNothing) {
  for (const char* offered : {"0.5.0", "0.4.9", "0.5.0+build.7", "0.5.0-rc.1"}) {
    SCOPED_TRACE(offered);
    offer(offered, signer_.sign(package_));
    auto a = check(std::nullopt);
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_EQ(update_answer_json(a->answer), R"({"current":"0.5.0","version":null,"critical":false,"below":false})");
    EXPECT_FALSE(a->package);
    // below depends on the required version alone: 0.5.0 is under 0.6.0, so it is true although
    // the feed has nothing to install.
    auto below = check("0.6.0");
    ASSERT_TRUE(below);
    EXPECT_EQ(update_answer_json(below->answer), R"({"current":"0.5.0","version":null,"critical":false,"below":true})");
  }
  // Two checks for each of the four offers have read the feed by now, and none went on to the
  // package.
  EXPECT_EQ(package_requests_, 0);
}

// The check keeps the verified package and starts nothing; the installer runs later,
// from the descriptor the signature was checked through.
TEST_F(UpdateFeed, NewerVersionWaitsAndInstallsFromTheVerifiedDescriptor) {
  // The package must be in place before offer(), because the signature is made over its contents.
  package_ = installer("verified");
  offer("0.6.0", signer_.sign(package_, false, "timestamp:1\tversion:0.6.0"));
  auto a = check(std::nullopt);
  ASSERT_TRUE(a) << a.error().text;
  EXPECT_EQ(update_answer_json(a->answer), R"({"current":"0.5.0","version":"0.6.0","critical":false,"below":false})");
  ASSERT_TRUE(a->package);
  EXPECT_EQ(a->package->version(), "0.6.0");
  auto kept = a->package->path();
  EXPECT_EQ(slurp(kept), package_);
  // The mask leaves just the nine read, write and execute bits, which must be 0700: the owner can
  // run the file and nobody else can open it.
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir_ / "installed"));

  // Someone swaps the file after the check: what runs is still what was verified.
  auto swapped = dir_ / "swapped";
  std::ofstream(swapped) << installer("swapped");
  fs::permissions(swapped, fs::perms::owner_all);
  // Rename puts another file under the same name but leaves the old one alive for whoever holds it
  // open. Writing into the kept file would have changed the very bytes behind the descriptor. The
  // replacement is executable, so a start by path would succeed and write "swapped".
  fs::rename(swapped, kept);

  PendingUpdate pending;
  pending.ready.emplace(std::move(*a->package));
  EXPECT_TRUE(install_pending_update(pending));
  // The installer runs detached from the test, so its result has to be waited for.
  EXPECT_EQ(wait_for_marker(), "verified\n");
  // Once only: a second exit path does not start it again.
  EXPECT_FALSE(install_pending_update(pending));
  PendingUpdate none;
  EXPECT_FALSE(install_pending_update(none));
}

// The installer outlives the program: it takes none of the program's descriptors along
// (a socket or a database held open by it would stay open after the program ended).
TEST_F(UpdateFeed, InstallerKeepsNoDescriptorOfTheProgram) {
  // A descriptor without close-on-exec, as a library may leave one.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // A fixed number lets the script look for exactly this descriptor. dup2 leaves close-on-exec off
  // on the copy, so a plain exec would hand it on.
  constexpr int kLeaked = 200;
  ASSERT_EQ(::dup2(opened, kLeaked), kLeaked);
  ::close(opened);
  // $$ is the shell's own process id, so the script looks in /proc at the descriptors it was
  // itself started with and writes down whether this one is among them.
  package_ = "#!/bin/sh\nif [ -e /proc/$$/fd/" + std::to_string(kLeaked) + " ]; then echo inherited; else echo closed; fi > '" +
             (dir_ / "installed").string() + "'\n";
  offer("0.6.0", signer_.sign(package_, false, "timestamp:1\tversion:0.6.0"));
  auto a = check(std::nullopt);
  ASSERT_TRUE(a) << a.error().text;
  ASSERT_TRUE(a->package);
  PendingUpdate pending;
  pending.ready.emplace(std::move(*a->package));
  EXPECT_TRUE(install_pending_update(pending));
  EXPECT_EQ(wait_for_marker(), "closed\n");
  ::close(kLeaked);
}

// The installer is the user's program, not the program's: it runs under the umask the
// user started the program with, not the program's private 077.
TEST_F(UpdateFeed, InstallerRunsUnderTheUsersUmask) {
  // 0027 plays the mask the user started the program with, so it must be in force before
  // enter_private_umask() runs. The mask belongs to the whole process, which is why the earlier
  // one is kept and put back at the end.
  const mode_t before = ::umask(0027);
  murmelo::files::enter_private_umask();
  package_ = "#!/bin/sh\numask > '" + (dir_ / "installed").string() + "'\n";
  offer("0.6.0", signer_.sign(package_, false, "timestamp:1\tversion:0.6.0"));
  auto a = check(std::nullopt);
  ASSERT_TRUE(a) << a.error().text;
  ASSERT_TRUE(a->package);
  PendingUpdate pending;
  pending.ready.emplace(std::move(*a->package));
  EXPECT_TRUE(install_pending_update(pending));
  // The script prints its own mask: 0027 means it got the user's and not the private 0077.
  EXPECT_EQ(wait_for_marker(), "0027\n");
  ::umask(before);
}

// An update is critical if the feed says so with a real boolean, if the running 0.5.0 is under the
// feed's min_version, or if it is under the version required by the caller. Values of the wrong
// type, such as "true" or 5, are ignored and do not fail the check.
TEST_F(UpdateFeed, CriticalRules) {
  struct Case {
    std::string extra;
    std::optional<std::string> required;
    bool critical;
  };
  const Case cases[] = {
      {R"(,"critical":true)", std::nullopt, true},
      {R"(,"critical":"true")", std::nullopt, false},
      {R"(,"min_version":"0.5.1")", std::nullopt, true},
      {R"(,"min_version":"0.5.0")", std::nullopt, false},
      {R"(,"min_version":5)", std::nullopt, false},
      {"", "0.5.5", true},
  };
  for (const auto& c : cases) {
    // The signed comment here names no version and the offer is still accepted; a version is
    // compared only when the comment carries one.
    offer("0.6.0", signer_.sign(package_), c.extra);
    auto a = check(c.required);
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_EQ(a->answer.critical, c.critical) << c.extra;
    // Only the last case has a requirement, 0.5.5, and it is above 0.5.0, so having one and being
    // below it are the same thing in this table.
    EXPECT_EQ(a->answer.below, c.required.has_value()) << c.extra;
  }
}

TEST_F(UpdateFeed, BadSignaturesAndFeedsAreRefusedBeforeAnythingIsKept) {
  Signer stranger;
  struct Case {
    const char* name;
    // Each step runs just before its check and the changes stay for the cases after it, so the
    // order of the table matters: the 500 set by "feed error" lasts until "not json" puts 200
    // back.
    std::function<void()> arrange;
    const char* code;
  };
  const Case cases[] = {
      {"another key", [&] { offer("0.6.0", stranger.sign(package_)); }, "update.signature_invalid"},
      {"another package", [&] { offer("0.6.0", signer_.sign("something else")); }, "update.signature_invalid"},
      {"no signature", [&] { offer("0.6.0", ""); }, "update.signature_invalid"},
      // An older package offered as a newer version: its signed comment gives it away.
      {"signed as an older version",
       [&] { offer("0.6.0", signer_.sign(package_, false, "timestamp:1\tversion:0.4.0")); },
       "update.signature_invalid"},
      {"signed as another version",
       [&] { offer("0.6.0", signer_.sign(package_, false, "version:0.7.0")); }, "update.signature_invalid"},
      {"feed error",
       [&] {
         // The offer itself is good, which leaves the status as the only reason to refuse.
         offer("0.6.0", signer_.sign(package_));
         feed_status_ = 500;
       },
       "update.failed"},
      {"not json",
       [&] {
         feed_status_ = 200;
         feed_ = "<html>";
       },
       "update.failed"},
      {"no package for this platform", [&] { feed_ = R"({"version":"0.6.0","platforms":{}})"; }, "update.failed"},
      {"bad version", [&] { offer("six", signer_.sign(package_)); }, "update.failed"},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto a = check(std::nullopt);
    ASSERT_FALSE(a) << c.name;
    EXPECT_EQ(a.error().code, c.code) << c.name;
    EXPECT_FALSE(a.error().text.empty());
  }
  EXPECT_FALSE(fs::exists(dir_ / "updates" / "update-0.6.0"));
}

// The checks of one run share the last failure said, so a feed that stays down is said
// once; a feed read again makes the next failure news, and a check given no memory
// leaves the shared one alone.
TEST_F(UpdateFeed, ChecksShareTheLastFailureSaid) {
  UpdateChecks checks;
  feed_status_ = 500;
  auto failed = check(std::nullopt, checks.failures);
  ASSERT_FALSE(failed);
  // The failed check has already recorded its text in the shared memory, so the same text is no
  // longer news.
  EXPECT_FALSE(checks.failures->news(failed.error().text));

  feed_status_ = 200;
  offer("0.5.0", signer_.sign(package_));
  ASSERT_TRUE(check(std::nullopt, checks.failures));
  // The check in between read the feed and so wiped the memory; the very same text counts as news
  // again.
  EXPECT_TRUE(checks.failures->news(failed.error().text));

  // The memory is emptied first, so that the last answer depends only on whether the check without
  // a memory wrote to it.
  checks.failures->clear();
  feed_status_ = 500;
  ASSERT_FALSE(check(std::nullopt));
  EXPECT_TRUE(checks.failures->news(failed.error().text));
}

TEST_F(UpdateFeed, UnreachableFeedFailsWithANetworkCode) {
  server_->stop();
  auto a = check(std::nullopt);
  ASSERT_FALSE(a);
  // A feed that cannot be reached has its own code, apart from the "update.failed" of a feed that
  // answers badly, and the text names what was being fetched.
  EXPECT_EQ(a.error().code, "network.offline");
  EXPECT_NE(a.error().text.find("release document"), std::string::npos) << a.error().text;
}

}  // namespace
}  // namespace vy::desktop
