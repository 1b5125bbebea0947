// The people lookup against the fake service and the own contact link.

#include "chat/people/lookup.h"

#include "chat_fixture.h"
#include "json/base64.h"

#include <boost/url/parse.hpp>

namespace murmelo::core::test {
namespace {

class LookupTest : public ChatFixture {
 protected:
  // Folds success and failure into one string, the username found or the error code, so each
  // lookup can be checked in a line.
  std::string find(std::string_view query) {
    auto user = run(find_person(session, query));
    return user ? user->username : client_error_code(user.error());
  }
};

TEST_F(LookupTest, TheQueryIsTrimmedAndSentAsItStands) {
  // The ideographic space counts as a blank too: the request recorded below carries just q=bob.
  EXPECT_EQ(find("  bob \u3000"), "bob");
  EXPECT_EQ(find("@Bob"), "bob");  // the service folds case and takes one at sign
  EXPECT_EQ(find("nobody-here"), "user.not_found");
  // Trimming is the only change made to the query. The at sign and the capital letter of "@Bob"
  // reach the service, with the sign escaped as %40.
  const auto sent = requests_to("v1/people/lookup");
  EXPECT_EQ(sent, (std::vector<std::string>{"GET v1/people/lookup?q=bob", "GET v1/people/lookup?q=%40Bob",
                                            "GET v1/people/lookup?q=nobody-here"}));
  // Blanks only: not found, with no request and no request id, signed in or not.
  service->clear_requests();
  auto blank = run(find_person(session, " \t "));
  ASSERT_FALSE(blank);
  // The local refusal takes the shape of the service's own, code and 404 included, so callers
  // handle one kind of "not found". Only the absent request id shows that nothing was asked.
  EXPECT_EQ(*blank.error().get<ClientError::Server>(), (ClientError::Server{"user.not_found", std::nullopt, 404}));
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(LookupTest, APersonWhoBlockedUsCannotBeFound) {
  service->with_world([&](fake::World& w) {
    // The outer key is the person who blocks, the inner one the person blocked. Ann gets the same
    // code as for an unknown name, so the block is not given away.
    w.people.blocks[bob][ann] = "2024-05-01";
    return 0;
  });
  EXPECT_EQ(find("bob"), "user.not_found");
}

TEST_F(LookupTest, FailuresOfTheLookup) {
  // A complete, valid user followed by a stray x: the body has to be JSON to its very end, not
  // just at its start.
  service->faults().add(answer("GET", "v1/people/lookup", 200, {},
                              R"({"id":")" + bob + R"(","username":"bob","display_name":"Bob","status":"active"} x)"));
  EXPECT_EQ(find("bob"), "client.protocol");
  // Read just before the 401, so the comparison below covers that answer alone: a revoked session
  // must not count as a fresh check.
  const auto before = session.checked_at.load();
  service->faults().add(answer("GET", "v1/people/lookup", 401, "auth.session_revoked"));
  EXPECT_EQ(find("bob"), "auth.session_revoked");
  EXPECT_FALSE(signed_in());
  EXPECT_EQ(session.checked_at.load(), before);
  service->clear_requests();
  EXPECT_EQ(find("bob"), "client.wrong_state");
  EXPECT_TRUE(service->requests().empty());
}

TEST(ContactLinkTest, TheLinkNamesTheAccountInOneSegment) {
  struct Case {
    std::string base, username, link;
  };
  // The path of the base is kept without its trailing slashes, so "/chat///" gives "/chat/u/Ana".
  // A port stays, a query and a fragment are dropped, and the name keeps its case.
  const std::vector<Case> cases = {
      {"https://chat.example.com/", "ana.k", "https://chat.example.com/u/ana.k"},
      {"https://chat.example.com:8443/chat/", "ana.k", "https://chat.example.com:8443/chat/u/ana.k"},
      {"https://chat.example.com/chat///", "Ana", "https://chat.example.com/chat/u/Ana"},
      {"https://chat.example.com/?x=1#y", "ana", "https://chat.example.com/u/ana"},
      // A name that would leave its segment is escaped, so the link still names it.
      {"https://chat.example.com/", "a/b?c#d e%", "https://chat.example.com/u/a%2Fb%3Fc%23d%20e%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.username);
    EXPECT_EQ(contact_link(Url(boost::urls::parse_uri(c.base).value()), c.username), c.link);
  }
}

TEST_F(LookupTest, TheOwnLinkOnlyWhileSignedIn) {
  const auto link = run(my_contact_link(session));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->ends_with("/u/ann"));
  auto qr = run(my_contact_link_qr(session));
  ASSERT_TRUE(qr);
  ASSERT_TRUE(qr->starts_with("data:image/svg+xml;base64,"));
  // 26 is the length of the prefix checked above, so the decoder gets the payload only.
  const auto svg = json::base64_decode(qr->substr(26));
  ASSERT_TRUE(svg);
  EXPECT_TRUE(std::string(svg->begin(), svg->end()).starts_with("<?xml"));

  Me me;
  me.username = "ann";
  // The account is known in this state, but that is not enough: a pending password change refuses
  // both link and QR code.
  session.session.state = AuthState::must_change_password(me, true);
  EXPECT_FALSE(run(my_contact_link(session)));
  EXPECT_EQ(client_error_code(run(my_contact_link_qr(session)).error()), "client.wrong_state");
  session.session.state = AuthState::signed_out();
  EXPECT_FALSE(run(my_contact_link(session)));
}

}  // namespace
}  // namespace murmelo::core::test
