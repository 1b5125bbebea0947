// Small lines the user reads: what a reply bar names, a sentence ending on a name.
import { describe, expect, it } from "vitest";
import { translate, type Key, type Params } from "../../../src/i18n/i18n";
import { ReplyBar } from "../../../src/features/composer/screen/composer_bars";
import { msg } from "../message/fixture";
import { oneFinalStop } from "../../../src/ui/format";
import { render } from "../render";

const t = (key: Key, params?: Params) => translate("en", key, params);

describe("the reply bar", () => {
  it.each([
    ["a sticker", msg({ body: null, sticker: { id: "s", emoji: "🙂", width: 512, height: 512 } as never }), "🙂 Sticker"],
    ["a voice note", msg({ kind: "voice", body: null }), "Voice message"],
    ["a text", msg({ body: "see you at 5" }), "see you at 5"],
  ])("names %s by what it is when it has no text", (_, reply, line) => {
    const host = render(<ReplyBar reply={reply} quote={undefined} name="You" cancel={() => undefined} t={t} />);
    expect(host.querySelector(".cmp-bar-title")!.textContent).toBe("Reply to You");
    expect(host.querySelector(".cmp-bar-text")!.textContent).toBe(line);
  });
  it("shows a chosen quote over the message", () => {
    const host = render(<ReplyBar reply={msg({ body: "a long text" })} quote="long" name="Ana" cancel={() => undefined} t={t} />);
    expect(host.querySelector(".cmp-bar-text")!.textContent).toBe("long");
  });
});

describe("a sentence ending on a name", () => {
  it.each([
    ["Nadia N.", "You blocked Nadia N."],
    ["Nadia", "You blocked Nadia."],
    ["Dr. Who", "You blocked Dr. Who."],
  ])("of %s has one full stop", (name, line) => {
    expect(oneFinalStop(t("block.composer", { name }))).toBe(line);
  });
});
