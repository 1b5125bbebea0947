import { describe, expect, it } from "vitest";
import {
  split_code_fences, tokenize_message_text, tokenizer_steps, code_language_of, first_link_of, message_plain_text,
  caret_in_code_fence, mention_query_at, insert_mention, rank_mentions, mention_offers, type Token,
} from "../../../src/features/message/parts/rich_text";

const kinds = (ts: Token[]) => ts.map((t) => {
  switch (t.type) {
    case "text": return `text:${t.text}`;
    case "code": return `code:${t.value}`;
    case "link": return `link:${t.url}`;
    case "email": return `email:${t.address}`;
    case "mention": return `mention:${t.text}`;
    case "phone": return `phone:${t.text}=${t.number}`;
    case "number": return `number:${t.text}=${t.value}`;
  }
});

describe("code fences", () => {
  it.each([
    ["language on the first line", "```js\nlet a = 1;\n```", [{ type: "code", lang: "js", code: "let a = 1;" }]],
    ["a fence of only a line break stays text", "```\n```", [{ type: "text", text: "```\n```" }]],
    ["six backquotes stay text", "``````", [{ type: "text", text: "``````" }]],
    ["line breaks around a block go", "before\n```\nx\n```\nafter",
      [{ type: "text", text: "before" }, { type: "code", lang: null, code: "x" }, { type: "text", text: "after" }]],
    ["unclosed one-line fence with a known name", "```sql select 1", [{ type: "code", lang: "sql", code: "select 1" }]],
    ["one-line fence with an unknown name is all code", "```foo bar```", [{ type: "code", lang: null, code: "foo bar" }]],
    ["a first line that is no name is code", "```not a name\nx```", [{ type: "code", lang: null, code: "not a name\nx" }]],
    ["one CRLF at the end of the code goes", "```py\nx\r\n```", [{ type: "code", lang: "py", code: "x" }]],
    ["empty body", "", [{ type: "text", text: "" }]],
    ["an empty block between texts merges into the text", "a```\n```b", [{ type: "text", text: "a```\n```b" }]],
  ])("%s", (_name, body, want) => {
    expect(split_code_fences(body)).toEqual(want);
  });

  it("knows the language table case-insensitively", () => {
    expect([code_language_of("C#"), code_language_of("TSX"), code_language_of("toml"), code_language_of("docker"), code_language_of("cobol")])
      .toEqual(["csharp", "typescript", "ini", "dockerfile", null]);
  });

  it("plain text swaps blocks for their code; caret inside an open fence", () => {
    expect(message_plain_text("see\n```js\na()\n```\nok")).toBe("see\na()\nok");
    expect(message_plain_text("no fences `x`")).toBe("no fences `x`");
    expect(caret_in_code_fence("```js\nfoo", 9)).toBe(true);
    expect(caret_in_code_fence("```js\nfoo\n```\n", 15)).toBe(false);
    expect(caret_in_code_fence("``", 2)).toBe(false);
  });
});

describe("tokens", () => {
  it.each([
    ["link without trailing ).", "see (https://ex.test/a_(b)).", ["text:see (", "link:https://ex.test/a_(b", "text:)).", ]],
    ["only lower-case schemes", "HTTPS://ex.test", ["text:HTTPS://ex.test"]],
    ["link stops at quotes and angle brackets", "<http://a.test/x>\"", ["text:<", "link:http://a.test/x", "text:>\""]],
    ["link cuts the Arabic comma", "http://a.test/x، ثم", ["link:http://a.test/x", "text:، ثم"]],
    ["e-mail without its full stop", "write to noor.s@mail.example.test.", ["text:write to ", "email:noor.s@mail.example.test", "text:."]],
    ["no top-level label: a mention", "a@b", ["text:a", "mention:@b"]],
    ["mention", "hi @sami.h-2!", ["text:hi ", "mention:@sami.h-2", "text:!"]],
    ["code span first", "`a`b`", ["code:a", "text:b`"]],
    ["code span over 200 characters is text", "`" + "x".repeat(201) + "`", ["text:`" + "x".repeat(201) + "`"]],
    ["code span stops at a line break", "`a\nb`", ["text:`a\nb`"]],
    ["plus and twelve digits in groups", "call +49 151 2345 6789", ["text:call ", "phone:+49 151 2345 6789=+4915123456789"]],
    ["double zero", "0049 151 23456789", ["phone:0049 151 23456789=+4915123456789"]],
    ["ten Arabic-Indic digits from zero", "٠٥٠١٢٣٤٥٦٧", ["phone:٠٥٠١٢٣٤٥٦٧=0501234567"]],
    ["extended Arabic-Indic digits", "۰۵۰۱۲۳۴۵۶۷", ["phone:۰۵۰۱۲۳۴۵۶۷=0501234567"]],
    ["eight digits are a number", "12345678", ["number:12345678=12345678"]],
    ["Arabic-Indic number normalised", "١٢٣٤٥٦٧٨", ["number:١٢٣٤٥٦٧٨=12345678"]],
    ["seven digits are text", "1234567", ["text:1234567"]],
    ["full stops between groups from zero stay text", "050.123.45.67", ["text:050.123.45.67"]],
    ["hyphens and parentheses", "(030) 1234-5678 x", ["text:(030) 1234-5678 x"]],
    ["area code in parentheses", "0(30) 1234 5678", ["phone:0(30) 1234 5678=03012345678"]],
    ["after a letter nothing", "a12345678", ["text:a12345678"]],
    ["followed by a letter nothing", "12345678a", ["text:12345678a"]],
    ["account number with spaces", "IBAN DE89 3704 0044 0532 0130 00", ["text:IBAN ", "number:DE89 3704 0044 0532 0130 00=DE89370400440532013000"]],
    ["account number after a letter is not one", "xDE89370400440532013000", ["text:xDE89370400440532013000"]],
    ["account and a full stop", "GB82WEST12345698765432.", ["number:GB82WEST12345698765432=GB82WEST12345698765432", "text:."]],
  ])("%s", (_name, text, want) => {
    expect(kinds(tokenize_message_text(text))).toEqual(want);
  });

  it("the first link of a text, cut", () => {
    expect(first_link_of("a http:// b https://x.test/p?q=1).")).toBe("https://x.test/p?q=1");
    expect(first_link_of("none here")).toBeNull();
  });

  it.each([
    ["digits and hyphens", "1-".repeat(50_000) + "a"],
    ["local parts without an at sign", "a.".repeat(50_000)],
    ["at signs without a domain", "a@".repeat(50_000)],
    ["open code spans", "`x".repeat(50_000)],
    ["parenthesised digits", "1" + "(1)".repeat(33_000) + "a"],
    ["scheme prefixes", "http:/".repeat(17_000)],
    ["capitals and digits", "DE89 ".repeat(20_000)],
    ["domains without a top-level label", ("a@b." + "c-".repeat(20)).repeat(2_300)],
  ])("100 KB of %s costs linear work", (_name, text) => {
    expect(text.length).toBeGreaterThanOrEqual(99_000);
    const tokens = tokenize_message_text(text);
    expect(tokenizer_steps()).toBeLessThan(text.length * 6);
    expect(tokens.map((t) => (t.type === "code" ? `\`${t.text}\`` : t.text)).join("") === text).toBe(true);
  });
});

describe("mentions in the composer", () => {
  it.each([
    ["after a space", "hi @no", 6, { start: 3, query: "no" }],
    ["at the start", "@", 1, { start: 0, query: "" }],
    ["after a letter", "hi x@no", 7, null],
    ["33 characters", "@" + "a".repeat(33), 34, null],
    ["32 characters", "@" + "a".repeat(32), 33, { start: 0, query: "a".repeat(32) }],
  ])("query %s", (_name, text, caret, want) => {
    expect(mention_query_at(text, caret)).toEqual(want);
  });

  it("inserting replaces the partial name and keeps one space", () => {
    const text = "hi @no rest";
    const q = mention_query_at(text, 5)!;
    expect(insert_mention(text, q, 5, "noor.s")).toEqual({ text: "hi @noor.s rest", caret: 11 });
  });

  it("ranks user name, then display words, then containment; never me", () => {
    const users = [
      { id: "1", username: "ana", display_name: "Ana K" },
      { id: "2", username: "zed", display_name: "Bo Anani" },
      { id: "3", username: "banana", display_name: "Cy" },
      { id: "me", username: "anab", display_name: "Me" },
      { id: "4", username: "x", display_name: "Y" },
    ];
    expect(rank_mentions(users, "me", "an", "en").map((u) => u.id)).toEqual(["1", "2", "3"]);
  });

  describe("offers", () => {
    const u = (id: string, username: string, display_name = username) => ({ id, username, display_name });
    const members = [u("me", "noor"), ...["ada", "adam", "adel", "adi", "ado", "adu", "ady"].map((n, i) => u(`m${i}`, n))];
    const show = (o: ReturnType<typeof mention_offers>) => o.map((x) => (x.kind === "everyone" ? "everyone" : x.user.username));
    it.each([
      ["a group: six members at most, no room for everyone", "group", "ad", ["ada", "adam", "adel", "adi", "ado", "adu"]],
      ["a group: everyone when the query fits", "group", "al", ["everyone"]],
      ["a group: an empty query", "channel", "", ["ada", "adam", "adel", "adi", "ado", "adu"]],
    ])("%s", (_n, kind, query, want) => {
      expect(show(mention_offers({ kind, members, other: null }, "me", query, [], "en"))).toEqual(want);
    });

    it("a direct chat: the other user first, search results after without a duplicate", () => {
      const other = u("o", "adele", "Adele");
      const found = [other, u("f1", "adrian"), u("me", "adme")];
      expect(show(mention_offers({ kind: "dm", members: [], other }, "me", "ad", found, "en"))).toEqual(["adele", "adrian"]);
      expect(show(mention_offers({ kind: "dm", members: [], other }, "me", "", found, "en"))).toEqual(["adele"]);
    });
  });
});
