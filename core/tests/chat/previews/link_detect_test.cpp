// The first link of a text and the address rules of the guarded client, as tables.

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "chat/previews/address_rules.h"
#include "url/link_detect.h"

namespace murmelo::core {
namespace {

// Checks two functions against tables: one finds and normalises the first link of a text, the
// other decides from a parsed URL whether a preview may be fetched. Neither table needs a server
// or a resolver. A row that gives a wrong result is reported by its name or URL, and the rows
// after it still run.
TEST(LinkDetectTest, FirstLinkOfAText) {
  struct Case {
    const char* name;
    std::string text;
    // The normalised link, which often differs from the characters in the text; nullopt when
    // nothing in the text qualifies.
    std::optional<std::string> link;
  };
  // Scheme and host become lower case while the path keeps its case, a missing path becomes "/",
  // and a bare www host gets https. A candidate that fails, such as one glued to a word or one
  // with user information, does not end the search: the next one is tried. The overlong link has
  // 18 + 2100 = 2118 characters and is dropped, not shortened.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"no pattern", "nothing to see here", std::nullopt},
      {"plain", "see https://example.com/a", "https://example.com/a"},
      {"path added", "at https://Example.COM", "https://example.com/"},
      {"full stop and comma", "go to https://a.example/x., now", "https://a.example/x"},
      {"quotation and ellipsis", "\u201chttps://a.example/x\u201d\u2026", "https://a.example/x"},
      {"arabic punctuation", "https://a.example/x\u060c\u061b\u061f", "https://a.example/x"},
      {"in parentheses", "(see https://a.example/x)", "https://a.example/x"},
      {"balanced parentheses kept", "https://en.example/wiki/Thing_(word)", "https://en.example/wiki/Thing_(word)"},
      {"inside a word, then a later one", "xhttps://a.example/ and https://b.example/", "https://b.example/"},
      {"a digit before www", "1www.a.example then www.b.example", "https://www.b.example/"},
      {"after an emoji", "\U0001F600https://a.example/", "https://a.example/"},
      {"www in capitals", "WWW.EXAMPLE.COM/Path", "https://www.example.com/Path"},
      {"www alone", "www. and http:// and www", std::nullopt},
      {"user information skipped", "https://user:pw@a.example/ https://b.example/", "https://b.example/"},
      {"fragment removed", "https://a.example/p#frag", "https://a.example/p"},
      {"ends at a direction mark", "https://a.example/p\u200fmore", "https://a.example/p"},
      {"ends at an isolate", "https://a.example/p\u2066x", "https://a.example/p"},
      {"scheme in capitals", "HTTPS://A.EXAMPLE/x", "https://a.example/x"},
      {"the earliest pattern wins", "www.first.example then http://second.example/", "https://www.first.example/"},
      {"other schemes are no links", "ftp://a.example/ mailto:x@y", std::nullopt},
      {"default port dropped", "http://a.example:80/x", "http://a.example/x"},
      {"too long", "https://a.example/" + std::string(2100, 'a'), std::nullopt},
      // An international host in its ASCII form (UTS #46), as opening the link uses.
      {"international host", "see https://b\u00fccher.example/x", "https://xn--bcher-kva.example/x"},
      {"international host in capitals with a port", "https://B\u00dcCHER.example:8080/", "https://xn--bcher-kva.example:8080/"},
      {"arabic host and path", "https://\u0645\u062b\u0627\u0644.example/\u0635",
       "https://xn--mgbh0fb.example/%D8%B5"},
      {"a host with no ASCII form, then a good one", "https://\u0301ab.example/ www.c.example",
       "https://www.c.example/"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::find_first_link(c.text), c.link) << c.name;
  EXPECT_EQ(url::find_first_link("https://a.example/p#one"), url::find_first_link("https://a.example/p#two"));
}

TEST(AddressRulesTest, PublicDestinationsOnly) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://example.com/", true},
      {"https://example.com:80/", true},
      {"http://example.com:443/", true},
      {"http://example.com:8080/", false},
      {"ftp://example.com/", false},
      {"http://localhost/", false},
      {"http://LocalHost/", false},
      {"http://a.localhost/", false},
      {"http://127.0.0.1/", false},
      {"http://10.1.2.3/", false},
      {"http://100.64.0.1/", false},
      {"http://169.254.169.254/", false},
      {"http://172.16.0.1/", false},
      {"http://172.32.0.1/", true},
      {"http://192.168.1.1/", false},
      {"http://192.0.2.1/", false},
      {"http://198.18.0.1/", false},
      {"http://203.0.113.9/", false},
      {"http://224.0.0.1/", false},
      {"http://255.255.255.255/", false},
      {"http://0.0.0.0/", false},
      {"http://8.8.8.8/", true},
      {"http://[::1]/", false},
      {"http://[::]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://[::ffff:8.8.8.8]/", true},
      {"http://[2001:db8::1]/", false},
      {"http://[2002::1]/", false},
      {"http://[2001:10::1]/", false},
      {"http://[3fff:0fff::1]/", false},
      {"http://[fc00::1]/", false},
      {"http://[fe80::1]/", false},
      {"http://[ff02::1]/", false},
      {"http://[2a00:1450::1]/", true},
  };
  for (const auto& c : cases) {
    auto u = boost::urls::parse_uri(c.url);
    // Stops at a URL that does not parse, since the next line dereferences the result.
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(is_allowed_preview_url(*u), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace murmelo::core
