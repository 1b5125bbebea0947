import { act } from "react";
import { render } from "../render";
import { describe, expect, it, vi } from "vitest";
import { until } from "../until";
import { LanguageStore } from "../../../src/i18n/i18n";
import { LinkPreviewCard } from "../../../src/features/message";
import { MessageBubble } from "../../../src/features/bubble";
import { messageCommands } from "../../../src/features/message/parts/commands";
import { ANA, ME, chat, msg, poll } from "./fixture";


const HOSTILE = '<img src=x onerror="window.__hit=1"><script>window.__hit=2</script>';
const bubble = (over: Parameters<typeof msg>[0], names: Record<string, string> = {}) => (
  <MessageBubble message={msg(over)} me={ME} own={false} senderName={HOSTILE} isGroup read={false} quote={{ name: HOSTILE, text: HOSTILE, seq: 1 }}
    myUsername="noor" nameOf={(id) => names[id] ?? "Former member"} conversation={chat()} />
);
const preview = (over: Record<string, unknown>) => ({
  id: "l", url: "https://a.test/x", site_name: null, title: "Title", description: null, has_image: true,
  image_width: 100, image_height: 100, image_preview: null, ...over,
});

describe("outside text enters the page as text", () => {
  it("body, sender name, quote and poll stay text nodes", () => {
    LanguageStore.getState().setLang("en");
    const el = render(<>
      {bubble({ body: `${HOSTILE} \`${HOSTILE}\`` })}
      {bubble({ poll: poll({ question: HOSTILE, options: [{ text: HOSTILE, voters: [] }, { text: "b", voters: [] }] }) })}
    </>);
    expect(el.querySelectorAll("img, script").length).toBe(0);
    expect(el.textContent).toContain(HOSTILE);
    expect((window as { __hit?: number }).__hit).toBeUndefined();
  });

  it("a code block's text is escaped while the highlighter loads and after", async () => {
    const el = render(bubble({ body: "```js\n" + HOSTILE + "\n```" }));
    expect(el.querySelector(".rt-panel code")?.textContent).toBe(HOSTILE);
    // The highlighter is its own chunk: on a loaded machine it may take a while to load.
    await until(async () => {
      await act(async () => { await new Promise((r) => setTimeout(r, 50)); });
      expect(el.querySelector(".rt-panel pre.hljs")).not.toBeNull();
    }, 50);
    expect(el.querySelector(".rt-panel code")?.textContent).toBe(HOSTILE);
    expect(el.querySelectorAll(".rt-panel img, .rt-panel script").length).toBe(0);
  });
});

describe("link preview card", () => {
  it.each([
    ["https opens", "https://a.test/x", 1],
    ["javascript never opens", "javascript:alert(1)", 0],
    ["a file address never opens", "file:///etc/passwd", 0],
  ])("%s", (_n, url, calls) => {
    const open = vi.spyOn(messageCommands, "openLink").mockResolvedValue(null);
    const el = render(<LinkPreviewCard preview={preview({ url })} ownPreview={false} />);
    act(() => (el.querySelector(".lp") as HTMLElement).click());
    expect(open).toHaveBeenCalledTimes(calls);
    open.mockRestore();
  });

  it.each([
    ["strict base64 becomes a data address", "QUJD", "data:image/jpeg;base64,QUJD"],
    ["anything else is dropped", 'QUJD" onerror="x', null],
  ])("placeholder: %s", (_n, b64, src) => {
    const el = render(<LinkPreviewCard preview={preview({ image_preview: b64 })} ownPreview={false} />);
    expect(el.querySelector<HTMLImageElement>(".lp-blur")?.getAttribute("src") ?? null).toBe(src);
  });

  it("no title, no description and no image: no card", () => {
    const el = render(<LinkPreviewCard preview={preview({ title: null, has_image: false })} ownPreview={false} />);
    expect(el.querySelector(".lp")).toBeNull();
  });
});

describe("bubble frame", () => {
  it("forward label names the sender, or says Forwarded message for an unknown one", () => {
    const known = render(bubble({ forwarded_from: { sender_id: ANA, message_id: null, sent_at: "x" } }, { [ANA]: "Ana" }));
    expect(known.querySelector(".msg-forward")?.textContent).toBe("Forwarded from Ana");
    const unknown = render(bubble({ forwarded_from: { sender_id: "gone", message_id: null, sent_at: "x" } }));
    expect(unknown.querySelector(".msg-forward")?.textContent).toBe("Forwarded message");
  });

  it("a deleted message shows no menu, reactions, pin or edited mark", () => {
    const el = render(bubble({ deleted_at: "x", deleted_by: ANA, pinned_at: "x", edited_at: "x", reactions: [{ emoji: "👍", count: 1, user_ids: [ME] }] }));
    expect(el.textContent).toContain("This message was deleted.");
    expect(el.querySelectorAll(".msg-menu-btn, .chip-reaction, .msg-pin, .msg-edited").length).toBe(0);
  });
});

describe("the message menu", () => {
  const openByRightClick = (el: HTMLElement) => {
    const target = el.querySelector(".bubble")!;
    act(() => { target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 })); });
    return [...document.querySelectorAll<HTMLElement>("[role=menu]")].at(-1)!;
  };

  it("the right button's release over the menu that just opened picks nothing", () => {
    const react = vi.spyOn(messageCommands, "react").mockResolvedValue(null as never);
    const el = render(bubble({ body: "ok" }));
    const menu = openByRightClick(el);
    expect(menu).not.toBeNull();
    const first = menu.querySelector<HTMLElement>("[role=menuitem]")!;
    act(() => { first.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, cancelable: true, button: 2 })); });
    expect(react).not.toHaveBeenCalled();
    expect(document.querySelector("[role=menu]")).not.toBeNull();
    act(() => { first.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, cancelable: true, button: 0 })); });
    expect(react).toHaveBeenCalledTimes(1);
    react.mockRestore();
    act(() => { document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); });
  });

  it("Reply and Edit leave the keyboard with the composer, not the menu's button", async () => {
    const focusComposer = vi.fn();
    const composer = document.createElement("textarea");
    document.body.appendChild(composer);
    const actions = { reply: () => composer.focus(), edit: () => composer.focus(), focusComposer: () => { focusComposer(); composer.focus(); } };
    for (const label of ["Reply", "Edit"]) {
      const el = render(<MessageBubble message={msg({ body: "mine", sender_id: ME, editable_until: "2999-01-01T00:00:00Z" })} me={ME} own senderName={null} quote={null} isGroup={false} read={false}
        myUsername="noor" nameOf={() => "Noor"} conversation={chat()} actions={actions as never} />);
      const menu = openByRightClick(el);
      const items = [...menu.querySelectorAll<HTMLElement>("[role=menuitem]")];
      const item = items.find((x) => x.textContent === label);
      if (!item) throw new Error(`no ${label} in ${items.map((x) => x.textContent).join(", ")}`);
      await act(async () => { item.click(); await new Promise((r) => setTimeout(r, 0)); });
      expect(document.querySelector("[role=menu]")).toBeNull();
      expect(document.activeElement).toBe(composer);
    }
    expect(focusComposer).toHaveBeenCalledTimes(2);
  });
});
