// Pages shaped like the ones real sites serve, read into preview fields.

#include <gtest/gtest.h>

#include "chat/previews/page_parse.h"

namespace murmelo::core {
namespace {

// Feeds whole pages, written here as string literals, through the two steps that make a preview
// and compares the fields that come out. `fields` joins those steps: the bytes and content type
// are first decoded to text, then the text is parsed, so charset cases and markup cases take the
// same path. The table covers precedence and skipped markup; the later tests cover length limits,
// encodings and the site name, which is worked out from the address alone without the parser.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The default content type carries no charset, so the decoder has to rely on a byte order mark,
// the page's own meta tag or the UTF-8 fallback.
PreviewFields fields(std::string_view page, std::string_view content_type = "text/html") {
  return parse_preview_html(decode_page_text(page, content_type));
}

TEST(PageParseTest, RealWorldShapes) {
  struct Case {
    const char* name;
    std::string page;
    PreviewFields want;
  };
  // Expected values are positional: title, description, site name, image. References are decoded
  // in a single pass, so `&amp;quot;` ends as `&quot;` and not as a quote mark, and those not
  // decoded stay as written. An overlong image address is dropped whole, since a shortened one
  // would point elsewhere.
  const std::vector<Case> cases = {
      {"open graph",
       R"(<!doctype html><html><head><meta charset="utf-8"><title>Plain</title>
<meta property="og:title" content="OG &amp; title"><meta property="og:description" content="About it">
<meta property="og:site_name" content="Site"><meta property="og:image" content="  /img/a.png  "></head><body>x</body>)",
       {"OG & title", "About it", "Site", "/img/a.png"}},
      {"twitter card wins over the title element, og wins over both",
       R"(<head><title>Element</title><meta name="twitter:title" content="Card"><meta name="twitter:image:src" content="https://i/x.jpg">
<meta property="og:title" content="Graph"></head>)",
       {"Graph", std::nullopt, std::nullopt, "https://i/x.jpg"}},
      {"only the title element and description",
       "<head><title>\n  Many\t words\n here </title><meta name=description content=Short></head>",
       {"Many words here", "Short", std::nullopt, std::nullopt}},
      {"no title at all", "<html><head></head><body><h1>Hi</h1></body></html>", {}},
      {"capitals everywhere", R"(<META PROPERTY="OG:TITLE" CONTENT="Keeps Case">)", {"Keeps Case", {}, {}, {}}},
      {"first non-blank of two", R"(<meta property="og:title" content="  "><meta property="og:title" content="Second">)",
       {"Second", {}, {}, {}}},
      {"name before property", R"(<meta name="og:title" property="description" content="T">)", {"T", {}, {}, {}}},
      {"after body, comments, scripts and templates ignored",
       R"(<head><!-- <meta property="og:title" content="c"> --><script>"<meta property='og:title' content='s'>"</script>
<template><meta property="og:title" content="t"></template><style>a{}</style></head><body><meta property="og:title" content="b">)",
       {}},
      {"a > inside a quoted value", R"(<meta content="a > b" property="og:title">)", {"a > b", {}, {}, {}}},
      {"references", R"(<title>&amp;quot; &#65;&#x41;&#X41; &#xD800; &copy; &hellip;</title>)",
       {"&quot; AAA &#xD800; &copy; \u2026", {}, {}, {}}},
      {"an override does not reverse", "<title>a\u202eb\u200fc</title>", {"ab\u200fc", {}, {}, {}}},
      {"a giant image address", "<meta property=og:image content=\"https://i/" + std::string(3000, 'x') + "\">", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fields(c.page), c.want) << c.name;
}

TEST(PageParseTest, LimitsOfTheFields) {
  EXPECT_EQ(*fields("<title>" + repeat("t", 200) + "</title>").title, repeat("t", 200));
  // The ellipsis counts towards the limit: 199 letters plus one mark make 200.
  EXPECT_EQ(*fields("<title>" + repeat("t", 250) + "</title>").title, repeat("t", 199) + "\u2026");
  // The limit counts characters, not bytes. This letter takes two bytes in UTF-8, so the 300
  // characters kept are well over 300 bytes.
  EXPECT_EQ(*fields("<meta name=description content=\"" + repeat("\u0639", 400) + "\">").description,
            repeat("\u0639", 299) + "\u2026");
  // A huge page is read only as far as it goes (the fetch cuts it); the scan stays linear.
  const std::string huge = "<head>" + repeat("<div class=\"x\">", 40000) + "<title>Late</title>";
  EXPECT_EQ(fields(huge).title, "Late");
  // A title may run to the end of the input, but a tag whose quoted value never closes yields
  // nothing.
  EXPECT_EQ(fields("<title>unclosed").title, "unclosed");
  EXPECT_EQ(fields("<meta property=\"og:title\" content=\"never closed").title, std::nullopt);
}

TEST(PageParseTest, Charsets) {
  // "Привет" in windows-1251.
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  EXPECT_EQ(fields("<meta charset=\"windows-1251\"><title>" + cp1251 + "</title>").title, "\u041f\u0440\u0438\u0432\u0435\u0442");
  EXPECT_EQ(fields("<meta http-equiv=Content-Type content='text/html; charset=windows-1251'><title>" + cp1251 + "</title>").title,
            "\u041f\u0440\u0438\u0432\u0435\u0442");
  // The header wins over the page.
  EXPECT_EQ(fields("<meta charset=windows-1251><title>caf\xE9</title>", "text/html; charset=\"iso-8859-1\"").title,
            "caf\u00e9");
  // Unknown or empty labels read as UTF-8, malformed bytes as U+FFFD.
  EXPECT_EQ(fields("<title>caf\xC3\xA9 \xFF</title>", "text/html; charset=klingon").title, "caf\u00e9 \uFFFD");
  EXPECT_EQ(fields("<title>x</title>", "text/html; charset=").title, "x");
  // Byte order marks win over every label.
  EXPECT_EQ(fields("\xEF\xBB\xBF<title>bom</title>", "text/html; charset=windows-1251").title, "bom");
  // The length is given because the literal holds NUL bytes, at which a plain C string would stop:
  // 2 bytes of mark plus 9 characters of 2 bytes each make 20.
  const std::string utf16le("\xFF\xFE<\0t\0i\0t\0l\0e\0>\0O\0K\0", 20);
  EXPECT_EQ(fields(utf16le, "text/html; charset=utf-8").title, "OK");
}

TEST(PageParseTest, SiteNameFromTheAddress) {
  EXPECT_EQ(site_name_from_url("https://www.example.com/a"), "example.com");
  EXPECT_EQ(site_name_from_url("https://news.example.com:8443/"), "news.example.com");
  EXPECT_EQ(site_name_from_url("http://[2a00::1]/"), "[2a00::1]");
  EXPECT_EQ(site_name_from_url("not a url"), std::nullopt);
}

}  // namespace
}  // namespace murmelo::core
