// The server address check and the addresses built from the base, as tables.

#include <gtest/gtest.h>

#include "api/address.h"
#include "api/api_context.h"

namespace murmelo::core {
namespace {

// One row of the table. An empty base marks a row that must fail, and error_message is compared in
// those rows alone.
struct AddressCase {
  const char* name;
  std::string input;
  std::string base;  // the expected base, or "" when it fails
  std::string error_message;
};

class ServerAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddress, IsCheckedAndNormalised) {
  const auto& c = GetParam();
  auto result = parse_server_address(c.input);
  if (c.base.empty()) {
    // The streamed text is evaluated when the assertion fails, which means that result holds a
    // value at that point; the same goes for describe() below, where it holds an error.
    ASSERT_FALSE(result) << result->buffer();
    EXPECT_EQ(client_error_code(result.error()), "client.config");
    EXPECT_EQ(result.error().message(), c.error_message);
  } else {
    ASSERT_TRUE(result) << describe(result.error());
    EXPECT_EQ(result->buffer(), c.base);
  }
}

// The message tells which check failed. An address without a scheme does not parse and gets this
// one, while a readable address with another scheme gets the https message.
constexpr const char* invalid = "server address is not a valid URL";
constexpr const char* https = "server address must use https";
constexpr const char* extras = "server address must not carry credentials, a query or a fragment";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddress,
    ::testing::Values(
        AddressCase{"Plain", "https://chat.example.com/", "https://chat.example.com/", ""},
        AddressCase{"BlanksTrimmed", " \t https://chat.example.com/api/ \n", "https://chat.example.com/api/", ""},
        AddressCase{"UnicodeBlanksTrimmed", "\xC2\xA0https://chat.example.com\xE3\x80\x80", "https://chat.example.com/", ""},
        AddressCase{"NoPathGetsSlash", "https://chat.example.com", "https://chat.example.com/", ""},
        AddressCase{"PathGetsFinalSlash", "https://chat.example.com/api", "https://chat.example.com/api/", ""},
        AddressCase{"PortKept", "https://chat.example.com:8443/x/", "https://chat.example.com:8443/x/", ""},
        AddressCase{"SchemeAndHostLowered", "HTTPS://Chat.Example.COM/Api/", "https://chat.example.com/Api/", ""},
        AddressCase{"Http", "http://chat.example.com/", "", https},
        AddressCase{"OtherScheme", "wss://chat.example.com/", "", https},
        AddressCase{"NoScheme", "chat.example.com", "", invalid},
        AddressCase{"NotAUrl", "https://exa mple.com/", "", invalid},
        AddressCase{"Empty", "   ", "", invalid},
        AddressCase{"NoHost", "https:///path", "", invalid},
        AddressCase{"User", "https://ann@chat.example.com/", "", extras},
        AddressCase{"Password", "https://ann:pw@chat.example.com/", "", extras},
        AddressCase{"Query", "https://chat.example.com/?a=1", "", extras},
        AddressCase{"EmptyQuery", "https://chat.example.com/?", "", extras},
        AddressCase{"EmptyFragment", "https://chat.example.com/#", "", extras},
        AddressCase{"Fragment", "https://chat.example.com/#top", "", extras}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct JoinCase {
  const char* name;
  std::string base;
  std::string path;
  std::string url;
};

class ApiUrl : public ::testing::TestWithParam<JoinCase> {};

TEST_P(ApiUrl, JoinsBelowTheBase) {
  const auto& c = GetParam();
  auto base = parse_server_address(c.base);
  ASSERT_TRUE(base);
  EXPECT_EQ(api_url(*base, c.path).buffer(), c.url);
}

// Leading slashes of the path are dropped, so it cannot replace the base path by being absolute. A
// "?" in the path still starts a query. Dot segments are resolved after joining: in
// "/api/v1/../../x" the first ".." removes v1 and the second removes api, which leaves "/x".
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiUrl,
    ::testing::Values(
        JoinCase{"Root", "https://h.example/", "v1/me", "https://h.example/v1/me"},
        JoinCase{"BelowBasePath", "https://h.example/api", "v1/me", "https://h.example/api/v1/me"},
        JoinCase{"OneLeadingSlash", "https://h.example/api/", "/v1/me", "https://h.example/api/v1/me"},
        JoinCase{"SeveralLeadingSlashes", "https://h.example/api/", "///v1/me", "https://h.example/api/v1/me"},
        JoinCase{"QueryInPath", "https://h.example/", "v1/link/ab/frames?after=42",
                 "https://h.example/v1/link/ab/frames?after=42"},
        JoinCase{"PortKept", "https://h.example:9443/", "v1/me", "https://h.example:9443/v1/me"},
        JoinCase{"BlankEncoded", "https://h.example/", "v1/a b", "https://h.example/v1/a%20b"},
        JoinCase{"DotSegmentsResolved", "https://h.example/api/", "v1/../../x", "https://h.example/x"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The ticket is form-encoded, not percent-encoded as in a path: a blank becomes "+", so a real "+"
// has to become "%2B". The characters "*", "-", "." and "_" stay as they are, while "~" turns into
// "%7E". Port and base path are carried over to the wss address.
TEST(RealtimeUrl, UsesWssKeepsThePathAndFormEncodesTheTicket) {
  auto base = parse_server_address("https://h.example:8443/api/");
  ASSERT_TRUE(base);
  EXPECT_EQ(realtime_url(*base, "a b+c/d=e").buffer(),
            "wss://h.example:8443/api/v1/realtime?ticket=a+b%2Bc%2Fd%3De");
  EXPECT_EQ(realtime_url(*base, "Az09*-._~").buffer(), "wss://h.example:8443/api/v1/realtime?ticket=Az09*-._%7E");
}

// Blankness is judged on the trimmed text, but the text sent is the original: "   " adds no pair,
// while "  ann lee " keeps its blanks. The query comes before the cursor.
TEST(ListQueryParams, SendsTheQueryUntrimmedAndSkipsBlankOnes) {
  EXPECT_TRUE(list_query_params("   ", std::nullopt).empty());
  EXPECT_EQ(list_query_params("  ann lee ", std::nullopt), (QueryPairs{{"q", "  ann lee "}}));
  EXPECT_EQ(list_query_params("", std::string_view("c1")), (QueryPairs{{"cursor", "c1"}}));
  EXPECT_EQ(list_query_params("x", std::string_view("c1")), (QueryPairs{{"q", "x"}, {"cursor", "c1"}}));
}

// Lowering the id gives an entry one file name however the id was written, which matters on file
// systems that tell cases apart. The 36 characters are 32 hex digits and 4 hyphens, and a
// directory with a final slash gets no second one.
TEST(PathWithId, NamesTheEntryInLowerCase) {
  auto p = path_with_id("/data/files", "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->string(), "/data/files/6f9619ff-8b86-d011-b42d-00c04fc964ff");
  EXPECT_EQ(p->filename().string().size(), 36u);
  EXPECT_EQ(path_with_id("/data/files/", "6f9619ff-8b86-d011-b42d-00c04fc964ff")->string(),
            "/data/files/6f9619ff-8b86-d011-b42d-00c04fc964ff");
  // Each of these breaks the required form in its own way: a relative path, missing hyphens, and a
  // last character that is not a hex digit.
  for (const char* bad : {"../../etc", "6f9619ff8b86d011b42d00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964fg"}) {
    auto r = path_with_id("/data/files", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(client_error_code(r.error()), "client.protocol");
  }
}

TEST(BuildApiRequest, AddsTheBearerOnlyWithATokenAndRefusesBadTokens) {
  auto base = parse_server_address("https://h.example/api/");
  // Null clients are enough here, because building a request uses the base address and sends
  // nothing.
  ApiContext context{*base, nullptr, TransferContext{*base, nullptr}};
  auto without = build_api_request(context, HttpMethod::get, "v1/me", std::nullopt);
  EXPECT_EQ(without.url(), "https://h.example/api/v1/me");
  EXPECT_FALSE(without.has_header("authorization"));

  auto with = build_api_request(context, HttpMethod::post, "v1/auth/logout", std::string_view("tok-123"));
  ASSERT_EQ(with.headers().size(), 1u);
  EXPECT_EQ(with.headers()[0].value, "Bearer tok-123");
  // The flag marks the header's value as secret, apart from its name and text.
  EXPECT_TRUE(with.headers()[0].sensitive);
  EXPECT_EQ(with.method(), "POST");

  // CR and LF inside a token would start a new header line. The request then carries a build error
  // and has no authorization header, and building itself does not throw.
  auto bad = build_api_request(context, HttpMethod::get, "v1/me", std::string_view("tok\r\nX-Evil: 1"));
  EXPECT_TRUE(bad.build_error());
  EXPECT_FALSE(bad.has_header("authorization"));

  auto listed = build_api_request(context, HttpMethod::get, "v1/spaces/x/members", std::nullopt);
  // The "&" of the search text must be encoded, or it would end the q parameter: "ann & co"
  // becomes "ann+%26+co".
  add_query(listed, list_query_params("ann & co", std::string_view("c/1")));
  EXPECT_EQ(listed.url(), "https://h.example/api/v1/spaces/x/members?q=ann+%26+co&cursor=c%2F1");
}

// An API call is limited as a whole, to 30 seconds. A transfer has no total limit, since a large
// file may take long; it fails when reading stalls for 60 seconds instead. Both give a connection
// 10 seconds.
TEST(MakeApiContext, GivesEachClientItsTimeLimits) {
  boost::asio::io_context io;
  ApiClientSettings settings;
  settings.user_agent = "Vy-Desktop/0.5.0";
  auto context = make_api_context(io.get_executor(), *parse_server_address("https://h.example/"), settings);
  const auto& api = context.http->options();
  const auto& transfer = context.transfer.http->options();
  EXPECT_EQ(api.user_agent, "Vy-Desktop/0.5.0");
  EXPECT_EQ(transfer.user_agent, "Vy-Desktop/0.5.0");
  EXPECT_EQ(api.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(api.total_timeout, std::chrono::milliseconds(30'000));
  EXPECT_FALSE(api.read_timeout);
  EXPECT_EQ(transfer.connect_timeout, std::chrono::seconds(10));
  EXPECT_FALSE(transfer.total_timeout);
  EXPECT_EQ(transfer.read_timeout, std::chrono::milliseconds(60'000));
  EXPECT_TRUE(api.https_only && transfer.https_only);
  auto copy = clone_api_context(context);
  // The copy points to the same HTTP client, so cloning a context does not create a second one.
  EXPECT_EQ(copy.http, context.http);
  EXPECT_EQ(copy.base.buffer(), context.base.buffer());
}

}  // namespace
}  // namespace murmelo::core
