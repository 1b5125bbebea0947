import { act } from "react";
import { mediaBase } from "../../src/ipc/media";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { until } from "./until";
import {
  RecentStickers, StickerPanel, decodeStickerFrames, loadStickerFrames, loopLength, sanitizeLottie, stickerRefOfMessage,
  stickerRefOfPending,
} from "../../src/features/stickers";
import { resetFramesCache } from "../../src/features/stickers/parts/frames";
import { chatStore } from "../../src/features/chat/store/chat_store";
import type { Sticker } from "../../src/features/message";
import type { StickerPack } from "../../src/ipc/types";
import { file, msg } from "./message/fixture";
import { render } from "./render";

const ID = "0f8c2a1e-3b4d-4c5e-8f60-7a1b2c3d4e5f";
const ME = "00000000-0000-4000-8000-000000000001";

function sticker(n: number, over: Partial<Sticker> = {}): Sticker {
  const id = `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
  return { id, pack_id: "p", emoji: "", format: "static", content_type: "image/png", width: 512, height: 512, size_bytes: 10, sha256: "", ...over };
}

describe("sticker references", () => {
  const named = (filename: string, over = {}) => msg({ kind: "file", body: null, attachment: file({ filename }), ...over });
  it.each([
    ["a TGS file by its name, in any case", named(`STICKER.${ID.toUpperCase()}.TGS`), { kind: "file", attachmentId: file().id, stickerId: ID, format: "lottie" }],
    ["a webm file", named(`sticker.${ID}.webm`), { kind: "file", attachmentId: file().id, stickerId: ID, format: "webm" }],
    ["a png file is static", named(`sticker.${ID}.png`), { kind: "file", attachmentId: file().id, stickerId: ID, format: "static" }],
    ["with a caption", named(`sticker.${ID}.tgs`, { body: "hi" }), null],
    ["with two attachments", named(`sticker.${ID}.tgs`, { attachments: [file(), file()] }), null],
    ["with anything before the name", named(`my.sticker.${ID}.tgs`), null],
    ["with a gif extension", named(`sticker.${ID}.gif`), null],
    ["a deleted sticker message", msg({ deleted_at: "x", sticker: sticker(1) }), null],
    ["a message with a sticker record", msg({ sticker: sticker(1, { emoji: "🐱" }) }), { kind: "id", id: sticker(1).id, format: "static", emoji: "🐱" }],
  ])("%s", (_n, m, want) => {
    expect(stickerRefOfMessage(m)).toEqual(want);
  });

  it("shows a pending sticker of an encrypted chat from the sticker's own files", () => {
    const p = { body: "", sticker: null, attachment: { filename: `sticker.${ID}.webm` }, attachments: [] };
    expect(stickerRefOfPending(p)).toEqual({ kind: "id", id: ID, format: "webm", emoji: "" });
    expect(stickerRefOfPending({ ...p, body: "x" })).toBeNull();
    expect(stickerRefOfPending({ ...p, attachments: [{}] })).toBeNull();
  });
});

describe("sanitizeLottie", () => {
  it("drops external images, font paths and expressions", () => {
    const out = sanitizeLottie({
      layers: [{ ks: { x: "var $bm_rt = 1;", p: { x: 5 } } }],
      assets: [{ id: "a", p: "https://evil.test/x.png", u: "" }, { id: "b", p: "data:image/png;base64,AA", u: "/img/" },
        { id: "c", layers: [] }, 7],
      fonts: { list: [{ fName: "F", fPath: "https://fonts.test/f.ttf" }] },
    });
    expect(out).not.toBeNull();
    expect(out!.assets).toEqual([{ id: "b", p: "data:image/png;base64,AA", u: "", e: 1 }, { id: "c", layers: [] }]);
    expect((out!.fonts as { list: object[] }).list[0]).toEqual({ fName: "F" });
    // A text x is an expression; a number x is a position.
    expect(out!.layers).toEqual([{ ks: { p: { x: 5 } } }]);
  });

  it("refuses what is no animation and leaves levels below 64 alone", () => {
    expect(sanitizeLottie({ v: "5" })).toBeNull();
    expect(sanitizeLottie([1])).toBeNull();
    expect(sanitizeLottie({ layers: {} })).toBeNull();
    let deep: Record<string, unknown> = { x: "deep" };
    for (let k = 0; k < 70; k++) deep = { c: deep };
    const out = sanitizeLottie({ layers: [], d: deep, x: "top" })!;
    expect(out.x).toBeUndefined();
    let node = out.d as Record<string, unknown>;
    for (let k = 0; k < 70; k++) node = node.c as Record<string, unknown>;
    expect(node.x).toBe("deep");
  });
});

describe("recent stickers", () => {
  beforeEach(() => { localStorage.clear(); RecentStickers.reset(); });

  it("keeps 20, newest first, one entry per sticker", () => {
    RecentStickers.used(ME, sticker(1));
    RecentStickers.used(ME, sticker(2));
    expect(RecentStickers.used(ME, sticker(1)).map((s) => s.id)).toEqual([sticker(1).id, sticker(2).id]);
    for (let k = 3; k <= 22; k++) RecentStickers.used(ME, sticker(k));
    const items = RecentStickers.items();
    expect(items).toHaveLength(20);
    expect(items[0].id).toBe(sticker(22).id);
    expect(items.some((s) => s.id === sticker(2).id)).toBe(false);
    RecentStickers.reset();
    expect(RecentStickers.load(ME)).toHaveLength(20);  // read back from storage
  });

  it("reads a broken store as empty and forgets stickers that left the packs", () => {
    localStorage.setItem(`vy.stickers.recent.${ME}`, "{not json");
    expect(RecentStickers.load(ME)).toEqual([]);
    RecentStickers.reset();
    localStorage.setItem(`vy.stickers.recent.${ME}`, JSON.stringify([sticker(1), { id: 5 }, { id: "x" }, sticker(2)]));
    expect(RecentStickers.load(ME).map((s) => s.id)).toEqual([sticker(1).id, sticker(2).id]);
    expect(RecentStickers.keepOnly(ME, new Set([sticker(2).id])).map((s) => s.id)).toEqual([sticker(2).id]);
    expect(JSON.parse(localStorage.getItem(`vy.stickers.recent.${ME}`)!)).toHaveLength(1);
  });
});

function container(width: number, frames: { t: number; keys: number; c: number[]; a: number[] }[], extra = 0): ArrayBuffer {
  const size = 7 + frames.reduce((n, f) => n + 13 + f.c.length + f.a.length, 0) + extra;
  const buf = new ArrayBuffer(size);
  const v = new DataView(buf);
  const bytes = new Uint8Array(buf);
  v.setUint8(0, 1); v.setUint16(1, width); v.setUint16(3, 64); v.setUint16(5, frames.length);
  let at = 7;
  for (const f of frames) {
    v.setUint32(at, f.t); v.setUint8(at + 4, f.keys); v.setUint32(at + 5, f.c.length); v.setUint32(at + 9, f.a.length);
    bytes.set(f.c, at + 13); bytes.set(f.a, at + 13 + f.c.length);
    at += 13 + f.c.length + f.a.length;
  }
  return buf;
}

describe("the frame container in the page", () => {
  const two = [{ t: 0, keys: 3, c: [1, 2], a: [3] }, { t: 40, keys: 1, c: [4], a: [5, 6] }];

  it("reads the records as views into the buffer", () => {
    const clip = decodeStickerFrames(container(64, two, 5));  // bytes after the last record are ignored
    expect(clip.codec).toBe("vp9");
    expect([clip.width, clip.height]).toEqual([64, 64]);
    expect(clip.frames.map((f) => [f.t, f.pictureKey, f.alphaKey, [...f.picture], [...f.alpha]])).toEqual([
      [0, true, true, [1, 2], [3]], [40, true, false, [4], [5, 6]],
    ]);
  });

  it.each([
    ["six bytes", new ArrayBuffer(6), "short"],
    ["a frame missing", container(64, two).slice(0, 7 + 13 + 3), "short"],
    ["a run past the end", container(64, two).slice(0, -1), "short"],
    ["width 0", container(0, two), "unplayable"],
    ["no frames", container(64, []), "unplayable"],
    ["a first frame that is not a key frame", container(64, [{ t: 0, keys: 1, c: [1], a: [1] }]), "unplayable"],
  ])("throws on %s", (_n, buf, message) => {
    expect(() => decodeStickerFrames(buf)).toThrow(message);
  });

  it.each([
    [[0, 40], 80], [[0], 100], [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9], 25],
  ])("loops frames at %j every %i ms", (times, ms) => {
    expect(loopLength({ frames: times.map((t) => ({ t, pictureKey: true, alphaKey: true, picture: new Uint8Array(), alpha: new Uint8Array() })) })).toBe(ms);
  });

  afterEach(() => { vi.unstubAllGlobals(); vi.restoreAllMocks(); resetFramesCache(); });

  it("shares one request per address, answers nothing on 415 and forgets failures", async () => {
    const fetches: string[] = [];
    const replies: Record<string, () => Response> = {
      "u/415": () => new Response(null, { status: 415 }),
      "u/500": () => new Response(null, { status: 500 }),
      "u/ok": () => new Response(container(64, two)),
    };
    vi.stubGlobal("fetch", async (url: string) => { fetches.push(url); return replies[url](); });
    const [a, b] = [loadStickerFrames("u/ok"), loadStickerFrames("u/ok")];
    expect(a).toBe(b);
    expect((await a)!.frames).toHaveLength(2);
    expect(await loadStickerFrames("u/415")).toBeNull();
    await expect(loadStickerFrames("u/500")).rejects.toThrow("500");
    await expect(loadStickerFrames("u/500")).rejects.toThrow("500");
    expect(fetches).toEqual(["u/ok", "u/415", "u/500", "u/500"]);
  });
});

describe("the sticker panel", () => {
  let calls: string[] = [];
  beforeEach(() => {
    calls = [];
    localStorage.clear();
    RecentStickers.reset();
    window.__VY__ = { invoke: async (command: string) => { calls.push(command); return null; }, listen: async () => 1, unlisten: async () => null };
  });
  afterEach(() => { delete window.__VY__; chatStore.getState().reset(); document.body.innerHTML = ""; });

  const pack = (id: string, stickers: Sticker[]) => ({ id, title: `Pack ${id}`, stickers }) as StickerPack;

  it("asks for the sticker list while it has none", () => {
    const host = render(<StickerPanel me={ME} onSend={() => {}} onManage={() => {}} />);
    expect(host.textContent).toContain("Loading emoji…");
    expect(calls).toContain("stickers_refresh");
  });

  it("shows the empty state when no pack of the picker has stickers", () => {
    act(() => chatStore.setState({ stickers: { picker: ["gone", "empty"], packs: [pack("empty", [])] } }));
    let managed = 0;
    const host = render(<StickerPanel me={ME} onSend={() => {}} onManage={() => { managed++; }} />);
    expect(host.textContent).toContain("No stickers yet");
    const make = [...host.querySelectorAll("button")].find((b) => b.textContent === "Make stickers")!;
    act(() => make.click());
    expect(managed).toBe(1);
  });

  it("sends with the shift state, keeps the sticker recent and walks the grid with the arrows", () => {
    const stickers = Array.from({ length: 6 }, (_, k) => sticker(k + 1, { emoji: k === 0 ? "🐱" : "" }));
    act(() => chatStore.setState({ stickers: { picker: ["b", "a"], packs: [pack("a", stickers.slice(0, 5)), pack("b", [stickers[5]])] } }));
    const sent: [string, boolean][] = [];
    const host = render(<StickerPanel me={ME} onSend={(s, shift) => sent.push([s.id, shift])} onManage={() => {}} />);
    const tabs = [...host.querySelectorAll(".stkp-tab")].map((b) => b.getAttribute("aria-label"));
    expect(tabs).toEqual(["Pack b", "Pack a"]);
    const cells = () => [...host.querySelectorAll<HTMLButtonElement>(".stkp-cell")];
    expect(cells().map((c) => c.tabIndex)).toEqual([0, -1, -1, -1, -1, -1]);
    const cat = cells().find((c) => c.getAttribute("aria-label") === "Send sticker 🐱")!;
    act(() => { cat.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })); });
    expect(sent).toEqual([[stickers[0].id, true]]);
    expect([...host.querySelectorAll(".stkp-tab")].map((b) => b.getAttribute("aria-label"))).toEqual(["Recently sent", "Pack b", "Pack a"]);
    // Recent (1), pack b (1), pack a (5): Down from the first cell moves four cells on.
    const first = cells()[0];
    first.focus();
    act(() => { first.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })); });
    expect(document.activeElement).toBe(cells()[4]);
    act(() => { (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })); });
    expect(document.activeElement).toBe(cells()[6]);  // stops at the last cell
  });

  it("drops a sticker that left the packs from the recent list", () => {
    RecentStickers.used(ME, sticker(9));
    RecentStickers.reset();
    act(() => chatStore.setState({ stickers: { picker: ["a"], packs: [{ id: "a", title: "Pack a", stickers: [sticker(1)] } as StickerPack] } }));
    const host = render(<StickerPanel me={ME} onSend={() => {}} onManage={() => {}} />);
    expect([...host.querySelectorAll(".stkp-tab")].map((b) => b.getAttribute("aria-label"))).toEqual(["Pack a"]);
  });
});

describe("the popover's sticker tab", () => {
  beforeEach(() => {
    window.__VY__ = { invoke: async () => null, listen: async () => 1, unlisten: async () => null };
    act(() => chatStore.setState({ stickers: { picker: ["a"], packs: [{ id: "a", title: "Pack a", stickers: [sticker(1)] } as StickerPack] } }));
  });
  afterEach(() => { delete window.__VY__; chatStore.getState().reset(); document.body.innerHTML = ""; });

  it("closes after a plain click, stays open with shift, and remembers the tab", async () => {
    const { EmojiStickerTabs } = await import("../../src/features/stickers");
    let closed = 0;
    const sent: string[] = [];
    const tabs = () => (
      <EmojiStickerTabs offerStickers emoji={<p>emoji grid</p>} me={ME} onSticker={(s) => sent.push(s.id)}
        onClose={() => { closed++; }} onManage={() => {}} />
    );
    const host = render(tabs());
    expect(host.textContent).toContain("emoji grid");
    act(() => [...host.querySelectorAll<HTMLButtonElement>("[role=tab]")][1].click());
    const cell = () => host.querySelector<HTMLButtonElement>(".stkp-cell")!;
    act(() => { cell().dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })); });
    expect([sent.length, closed]).toEqual([1, 0]);
    act(() => cell().click());
    expect([sent.length, closed]).toEqual([2, 1]);
    // Another popover opens on the stickers tab.
    const again = render(tabs());
    expect(again.querySelector(".stkp")).not.toBeNull();
    // While editing there are no tabs at all.
    const editing = render(<EmojiStickerTabs offerStickers={false} emoji={<p>only emoji</p>} me={ME} onSticker={() => {}} onClose={() => {}} onManage={() => {}} />);
    expect(editing.querySelector("[role=tab]")).toBeNull();
  });
});

describe("sending from the composer", () => {
  afterEach(() => { delete window.__VY__; });

  it("sends with the reply target and shows a refusal by its code", async () => {
    const { sendStickerFromComposer } = await import("../../src/features/stickers");
    const { toastStore } = await import("../../src/features/toast/store/toast_store");
    const calls: [string, unknown][] = [];
    let refuse = false;
    window.__VY__ = {
      invoke: async (command: string, args: unknown) => {
        calls.push([command, args]);
        if (refuse) throw { code: "sticker.add_pack_first", request_id: null };
        return null;
      },
      listen: async () => 1, unlisten: async () => null,
    };
    let noted = 0;
    const side = { chatId: "c1", slowModeWaiting: () => false, takeReply: () => "r1", slowModeApplies: () => true, noteSend: () => { noted++; } };
    await sendStickerFromComposer(side, sticker(1));
    expect(calls[0][0]).toBe("chat_send_sticker");
    expect(calls[0][1]).toMatchObject({ conversationId: "c1", stickerId: sticker(1).id, options: {
      reply_to_id: "r1", reply_quote: null, silent: false, no_preview: false, send_at: null, thread_root_id: null, also_in_chat: false,
    } });
    expect(noted).toBe(1);
    refuse = true;
    await sendStickerFromComposer(side, sticker(1));
    expect(toastStore.getState().toasts[0]?.text).toBe("Add this sticker's pack first to send it in an encrypted chat.");
    await sendStickerFromComposer({ ...side, slowModeWaiting: () => true }, sticker(1));
    expect(calls).toHaveLength(2);
  });
});

describe("webm stickers", () => {
  beforeEach(() => { mediaBase.setState({ base: null, known: true }); });
  afterEach(() => { vi.unstubAllGlobals(); resetFramesCache(); document.body.innerHTML = ""; mediaBase.setState({ base: null, known: false }); });
  const ref = { kind: "id" as const, id: ID, format: "webm" as const, emoji: "🐱" };

  it("play through the video element from the media address where the web view decodes no video", async () => {
    const { StickerView } = await import("../../src/features/stickers");
    // Until the program names its media address the element waits, with no source to fail on.
    mediaBase.setState({ base: null, known: false });
    const host = render(<StickerView src={ref} size={64} label="Sticker 🐱" />);
    const video = host.querySelector("video")!;
    expect(video.hasAttribute("src")).toBe(false);
    act(() => mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t", known: true }));
    expect(video.getAttribute("src")).toBe(`http://127.0.0.1:4100/s3cr3t/k/${ID}`);
    expect(host.querySelector("canvas")).toBeNull();
  });

  it("start the clip again at its end while it moves, and stop while the pointer is away or the window hidden", async () => {
    const { StickerView } = await import("../../src/features/stickers");
    mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t", known: true });
    const played: string[] = [];
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) { played.push(`play@${this.currentTime}`); return Promise.resolve(); });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => { played.push("pause"); });
    let hidden = false;
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
    const host = render(<StickerView src={ref} size={64} play="hover" label="Sticker 🐱" />);
    const video = host.querySelector("video")!;
    // The web view's own looping stalls: the element has no loop attribute.
    expect(video.loop).toBe(false);
    expect(played).toEqual(["pause"]);
    act(() => { host.querySelector(".stk")!.dispatchEvent(new MouseEvent("pointerover", { bubbles: true })); });
    expect(played.at(-1)).toBe("play@0");
    video.currentTime = 2;
    act(() => { video.dispatchEvent(new Event("ended")); });
    expect(played.at(-1)).toBe("play@0");
    act(() => { hidden = true; document.dispatchEvent(new Event("visibilitychange")); });
    expect(played.at(-1)).toBe("pause");
    const before = played.length;
    act(() => { video.dispatchEvent(new Event("ended")); });
    expect(played.length).toBe(before);
    act(() => { hidden = false; document.dispatchEvent(new Event("visibilitychange")); });
    expect(played.at(-1)).toBe("play@0");
    act(() => { host.querySelector(".stk")!.dispatchEvent(new MouseEvent("pointerout", { bubbles: true })); });
    expect(played.at(-1)).toBe("pause");
    act(() => { video.dispatchEvent(new Event("ended")); });
    expect(played.at(-1)).toBe("pause");
  });

  it("load once more a clip that sits still, and give its emoji when one with no picture stalls again", async () => {
    const { StickerView, STALL_WAIT } = await import("../../src/features/stickers/screen/sticker_view");
    mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t", known: true });
    vi.useFakeTimers();
    try {
      let ready = 0;
      vi.spyOn(HTMLMediaElement.prototype, "readyState", "get").mockImplementation(() => ready);
      const loads = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
      const plays = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
      let hidden = false;
      vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
      const glyph = (host: HTMLElement) => host.querySelector(".stk-glyph")?.textContent ?? null;
      // No picture: bytes that come put the watch off; stalled twice, the emoji.
      const host = render(<StickerView src={ref} size={64} label="Sticker 🐱" />);
      const video = host.querySelector("video")!;
      act(() => { vi.advanceTimersByTime(STALL_WAIT - 1); video.dispatchEvent(new Event("progress")); vi.advanceTimersByTime(1); });
      expect(loads).not.toHaveBeenCalled();
      act(() => { vi.advanceTimersByTime(STALL_WAIT); });
      expect(loads).toHaveBeenCalledTimes(1);
      expect(glyph(host)).toBeNull();
      // Time in a hidden window does not count.
      hidden = true;
      act(() => { vi.advanceTimersByTime(STALL_WAIT * 3); });
      expect(glyph(host)).toBeNull();
      hidden = false;
      act(() => { vi.advanceTimersByTime(STALL_WAIT); });
      expect(glyph(host)).toBe("🐱");
      expect(host.querySelector(".stk")?.hasAttribute("data-ready")).toBe(true);
      // A good one that shows its first picture and does not play on is loaded and played
      // again, and keeps its picture however long it sits.
      loads.mockClear();
      plays.mockClear();
      ready = 2;
      const other = render(<StickerView src={{ ...ref, id: "6f000000-0000-4000-8000-0000000000aa" }} size={64} label="Sticker 🐱" />);
      act(() => { other.querySelector("video")!.dispatchEvent(new Event("loadeddata")); vi.advanceTimersByTime(STALL_WAIT); });
      expect(loads).toHaveBeenCalledTimes(1);
      expect(plays.mock.calls.length).toBeGreaterThanOrEqual(2);
      act(() => { vi.advanceTimersByTime(STALL_WAIT * 3); });
      expect(glyph(other)).toBeNull();
      expect(other.querySelector("video")).not.toBeNull();
      // One that moves is left alone.
      loads.mockClear();
      const moving = other.querySelector("video")!;
      act(() => { for (let i = 1; i <= 3; ++i) { moving.currentTime = i / 4; vi.advanceTimersByTime(STALL_WAIT); } });
      expect(loads).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });

  it("fall back to the video element when the frames address answers 415", async () => {
    const { StickerView } = await import("../../src/features/stickers");
    vi.stubGlobal("VideoDecoder", class {});
    vi.stubGlobal("EncodedVideoChunk", class {});
    vi.stubGlobal("navigator", { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15" });
    const asked: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => { asked.push(url); return new Response(null, { status: 415 }); });
    const host = render(<StickerView src={ref} size={64} label="Sticker 🐱" />);
    expect(host.querySelector("canvas")).not.toBeNull();
    await until(async () => {
      await act(async () => { await new Promise((r) => setTimeout(r, 10)); });
      expect(host.querySelector("video")?.getAttribute("src")).toContain(`k/${ID}`);
    });
    expect(asked).toEqual([expect.stringContaining(`w/${ID}`)]);
  });
});
