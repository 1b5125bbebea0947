import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { FileCard, MessageFiles, PendingFiles, albumShares, activeTile, percentText, refusalNotice } from "../../src/features/files";
import { chatStore } from "../../src/features/chat/store/chat_store";
import { Composer, DropOverlay, StagedTray } from "../../src/features/composer";
import { composerStore } from "../../src/features/composer/store/composer_store";
import { noteSize, movePreviews } from "../../src/features/media";
import type { PendingMessage, StagedFile } from "../../src/ipc/types";
import { file, msg } from "./message/fixture";
import { render } from "./render";
import { previewText } from "../../src/features/chat/parts/preview";
import { translate } from "../../src/i18n/i18n";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);
function bridge(answers: Record<string, Answer>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const a = answers[command];
      if (a instanceof Error) throw a;
      return typeof a === "function" ? (a as (x: Record<string, unknown>) => unknown)(args) : a ?? null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
  return calls;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
afterEach(() => {
  delete window.__VY__;
  act(() => { chatStore.getState().reset(); composerStore.getState().reset(); });
  document.body.innerHTML = "";
});

describe("percent and album shares", () => {
  it.each([[0, 0, "0%"], [1, 3, "33%"], [5, 4, "100%"]])("%i of %i is %s", (done, total, text) => {
    expect(percentText(done, total)).toBe(text);
  });
  it("gives 10, 0 and 30 bytes with 20 sent the shares 1, 1, 1/3 and the controls to the third", () => {
    const shares = albumShares([10, 0, 30], 20);
    expect(shares).toEqual([1, 1, 1 / 3]);
    expect(activeTile(shares)).toBe(2);
    const half = albumShares([10, 10, 10], 15);
    expect(half).toEqual([1, 0.5, 0]);
    expect(activeTile(half)).toBe(1);
    expect(activeTile([1, 1])).toBe(0);
  });
});

describe("the notice of refused files", () => {
  it.each([
    ["several", [{ name: "a", size: 0, code: "file.empty" }, { name: "b", size: 0, code: "file.empty" }], { key: "limits.several", params: { count: 2 } }],
    ["too large", [{ name: "big.iso", size: 1572864, code: "file.too_large" }], { key: "limits.tooLarge", params: { name: "\u2068big.iso\u2069", size: "1.5 MB" } }],
    ["a blocked type, trailing dots ignored", [{ name: "Run.EXE. ", size: 5, code: "file.type_blocked" }], { key: "limits.blocked", params: { name: "\u2068Run.EXE. \u2069", ext: "exe" } }],
    ["a leading dot alone is no extension", [{ name: ".bashrc", size: 5, code: "file.type_blocked" }], { key: "limits.blocked", params: { name: "\u2068.bashrc\u2069", ext: "" } }],
    ["empty", [{ name: "e.txt", size: 0, code: "file.empty" }], { key: "limits.empty", params: { name: "\u2068e.txt\u2069" } }],
    ["none", [], null],
  ])("%s", (_n, refused, want) => {
    expect(refusalNotice(refused)).toEqual(want);
  });
});

describe("the card of an attachment", () => {
  it.each([
    ["a rejected program", file({ status: "rejected", rejected_reason: "executable" }), "Not accepted: this file is a program, which can't be shared."],
    ["a voice note that is not audio", file({ status: "rejected", rejected_reason: "not_audio" }), "Not accepted: this voice note isn't audio."],
    ["another refusal", file({ status: "rejected", rejected_reason: "whatever" }), "Not accepted: the server could not confirm this file's type."],
    ["an infected file", file({ status: "infected" }), "Blocked: this file failed the virus check."],
    ["a deleted file", file({ status: "deleted" }), "This file is no longer available."],
    ["a file being checked", file({ status: "scanning" }), "Checking for viruses…"],
  ])("%s", (_n, a, text) => {
    bridge({ files_cached: [] });
    const host = render(<FileCard a={a} />);
    expect(host.textContent).toContain(text);
  });

  it("shows a received name's direction controls as visible marks, so no override turns .exe into .jpg", () => {
    bridge({ files_cached: [] });
    const names = ["evil\u202Egpj.exe", "a\u2067b\u2069.sh", "x\u202Ay\u202C.bin"];
    for (const filename of names) {
      const shown = render(<FileCard a={file({ filename })} />).querySelector(".fn")!;
      expect(shown.textContent).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/u);
      expect(shown.getAttribute("title")).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/u);
    }
    expect(render(<FileCard a={file({ filename: names[0] })} />).querySelector(".fn")!.textContent).toBe("evil\uFFFDgpj.exe");
    // the chat list's line as well
    const m = msg({ kind: "file", body: null, attachments: [file({ filename: names[0] })] });
    expect(previewText(m, (k, v) => translate("en", k, v))).toBe("evil\uFFFDgpj.exe");
  });

  it("shows a ready PNG of 20 MiB as a picture and one byte more as a file card", () => {
    bridge({ files_cached: [] });
    const m = (size: number) => msg({ attachments: [file({ content_type: "image/png", filename: "a.png", size_bytes: size })] });
    expect(render(<MessageFiles message={m(20_971_520)} />).querySelector(".pic")).not.toBeNull();
    const big = render(<MessageFiles message={m(20_971_521)} />);
    expect(big.querySelector(".pic")).toBeNull();
    expect(big.querySelector(".fc")).not.toBeNull();
  });

  it("asks once whether a ready file is cached, then offers to save it", async () => {
    const calls = bridge({ files_cached: (x: Record<string, unknown>) => x.attachmentIds });
    const a = file();
    const host = render(<FileCard a={a} />);
    await flush();
    expect(calls.filter((c) => c.command === "files_cached")).toHaveLength(1);
    expect(host.querySelector(".fc")!.hasAttribute("data-cached")).toBe(true);
    expect(host.textContent).toContain("Downloaded");
    expect(host.querySelector("button")!.getAttribute("aria-label")).toBe("Save report.pdf to your computer");
  });

  it("downloads with a stop button while it runs, and saves once cached", async () => {
    let finish: (v: unknown) => void = () => undefined;
    const calls = bridge({ files_cached: [], file_fetch: () => new Promise((r) => { finish = r; }), file_save: true });
    const a = file();
    const host = render(<FileCard a={a} />);
    await flush();
    const button = () => host.querySelector<HTMLButtonElement>(".ib")!;
    expect(button().getAttribute("aria-label")).toBe("Download report.pdf");
    act(() => button().click());
    act(() => chatStore.getState().apply({ kind: "download_progress", attachment_id: a.id, received_bytes: 5000, total_bytes: 20000 } as never));
    expect(host.querySelector(".fp")!.getAttribute("aria-valuenow")).toBe("25");
    expect(button().getAttribute("aria-label")).toBe("Stop download");
    act(() => button().click());
    expect(calls.some((c) => c.command === "file_cancel_download" && c.args.attachmentId === a.id)).toBe(true);
    act(() => chatStore.getState().apply({ kind: "cached", attachment_ids: [a.id], cached: true } as never));
    await act(async () => { finish(null); await new Promise((r) => setTimeout(r, 0)); });
    expect(host.textContent).toContain("Downloaded");
    act(() => button().click());
    await flush();
    expect(calls.find((c) => c.command === "file_save")?.args).toEqual({ attachmentId: a.id, filename: "report.pdf" });
    expect(button().getAttribute("aria-label")).toBe("Show in folder");
    act(() => button().click());
    expect(calls.some((c) => c.command === "file_reveal")).toBe(true);
  });

  it("shows a voice note of 0 ms as 0:00 with a slider from 0 to 1", () => {
    bridge({});
    const host = render(<FileCard a={file({ kind: "voice", duration_ms: 0 })} message={msg({ kind: "voice" })} />);
    expect(host.querySelector(".vp-time")!.textContent).toBe("0:00");
    expect(host.querySelector(".vp-seek")!.getAttribute("max")).toBe("1");
    expect(host.querySelectorAll(".wv .p")).toHaveLength(0);
  });
});

describe("pending files", () => {
  const pending = (over: Partial<PendingMessage> = {}): PendingMessage => ({
    client_msg_id: "cm-9", conversation_id: "c1", body: "", reply_to_id: null, reply_quote: null, silent: false, no_preview: false,
    send_at: null, thread_root_id: null, also_in_chat: false, state: { kind: "uploading" } as PendingMessage["state"],
    attachment: { kind: "file", filename: "notes.pdf", content_type: "application/pdf", size_bytes: 1000, duration_ms: null, sent_bytes: 250 },
    attachments: [], sticker: null, ...over,
  });
  it("shows a waiting upload with a paused bar and no cancel button", () => {
    const host = render(<PendingFiles p={pending({ state: { kind: "waiting" } as PendingMessage["state"] })} />);
    expect(host.querySelector(".fp-paused")).not.toBeNull();
    expect(host.textContent).toContain("Connection lost. It will finish uploading by itself.");
    expect(host.querySelector("[aria-label='Cancel sending']")).toBeNull();
  });
  it("follows an upload_progress ahead of the pending list and cancels by discarding", () => {
    const calls = bridge({});
    const p = pending();
    const host = render(<PendingFiles p={p} />);
    act(() => chatStore.setState({ uploads: { [p.client_msg_id]: 500 } }));
    expect(host.querySelector(".fp")!.getAttribute("aria-valuenow")).toBe("50");
    act(() => host.querySelector<HTMLButtonElement>("[aria-label='Cancel sending']")!.click());
    expect(calls).toContainEqual({ command: "chat_discard", args: { clientMsgId: "cm-9" } });
  });
  it("puts the controls of a pending album on the first unfinished tile", () => {
    bridge({});
    const f = (size: number) => ({ kind: "file" as const, filename: "p.png", content_type: "image/png", size_bytes: size, duration_ms: null, sent_bytes: 0 });
    const p = pending({ attachment: f(10), attachments: [f(10), f(10), f(10)] });
    act(() => chatStore.setState({ uploads: { [p.client_msg_id]: 15 } }));
    const host = render(<PendingFiles p={p} />);
    const tiles = [...host.querySelectorAll(".pic-pending")];
    expect(tiles).toHaveLength(3);
    expect(tiles[0].querySelector(".pic-up")).toBeNull();
    expect(tiles[1].querySelector("[aria-label='Cancel sending']")).not.toBeNull();
    expect(tiles[2].querySelector(".pic-up")).not.toBeNull();
    expect(tiles[2].querySelector("[aria-label='Cancel sending']")).toBeNull();
    expect(host.querySelector("[role=group]")!.getAttribute("aria-label")).toBe("Album, 3 photos");
  });
  it("shows one pending picture with a known box as a tile", () => {
    noteSize("t1", 800, 600);
    movePreviews("t1", "cm-pic", 0);
    const p = pending({ client_msg_id: "cm-pic", attachment: { kind: "file", filename: "a.png", content_type: "image/png", size_bytes: 100, duration_ms: null, sent_bytes: 0 } });
    const host = render(<PendingFiles p={p} />);
    expect(host.querySelector(".pic.pic-one.pic-pending")).not.toBeNull();
  });
  it("sends a staged picture from the composer so its pending message is a picture tile with progress, not a card", async () => {
    const calls = bridge({ chat_send_file: null });
    composerStore.getState().addStaged("c1", [{ token: "t-pic", name: "beach.png", size: 2048, preview: true } as StagedFile]);
    const host = render(<Composer chatId="c1" />);
    const img = host.querySelector<HTMLImageElement>(".tray .chip-thumb")!;
    Object.defineProperty(img, "naturalWidth", { value: 800 });
    Object.defineProperty(img, "naturalHeight", { value: 600 });
    act(() => { img.dispatchEvent(new Event("load")); });
    act(() => { host.querySelector<HTMLButtonElement>(".cmp-send")!.click(); });
    await flush();
    const sent = calls.find((c) => c.command === "chat_send_file")!;
    expect(sent.args.token).toBe("t-pic");
    const id = sent.args.clientMsgId as string;
    const p = pending({ client_msg_id: id, attachment: { kind: "file", filename: "beach.png", content_type: "image/png", size_bytes: 2048, duration_ms: null, sent_bytes: 512 } });
    const tile = render(<PendingFiles p={p} />);
    expect(tile.querySelector(".pic.pic-one.pic-pending .pic-up")).not.toBeNull();
    expect(tile.querySelector("[role=progressbar]")!.getAttribute("aria-valuenow")).toBe("25");
    expect(tile.querySelector(".card")).toBeNull();
  });
  it("gives the pictures back to the tray when the send is refused", async () => {
    bridge({ chat_send_file: Object.assign(new Error("refused"), { code: "file.too_large" }) });
    composerStore.getState().addStaged("c1", [{ token: "t-big", name: "big.png", size: 2048, preview: true } as StagedFile]);
    const host = render(<Composer chatId="c1" />);
    act(() => { host.querySelector<HTMLButtonElement>(".cmp-send")!.click(); });
    await flush();
    expect(composerStore.getState().staged.c1?.map((f) => f.token)).toEqual(["t-big"]);
  });
});

describe("the staged tray and the drop overlay", () => {
  it("removes a staged file at once and unstages it even when that fails", async () => {
    const calls = bridge({ files_unstage: new Error("gone") });
    composerStore.getState().addStaged("c1", [{ token: "t-1", name: "a.pdf", size: 1536 } as StagedFile, { token: "t-2", name: "b.txt", size: 10 } as StagedFile]);
    const host = render(<StagedTray chatId="c1" />);
    expect(host.querySelector(".tray")!.getAttribute("aria-label")).toBe("Files to send");
    expect(host.textContent).toContain("2 KB");
    act(() => host.querySelector<HTMLButtonElement>("[aria-label='Remove a.pdf']")!.click());
    await flush();
    expect(composerStore.getState().staged.c1.map((f) => f.token)).toEqual(["t-2"]);
    expect(calls).toContainEqual({ command: "files_unstage", args: { token: "t-1" } });
  });
  it("shows the drop overlay only while files are dragged over", () => {
    const host = render(<DropOverlay chatName="Design" />);
    expect(host.querySelector(".drop")).toBeNull();
    act(() => composerStore.getState().setDragOver(true));
    expect(host.querySelector(".drop")!.textContent).toContain("Drop files to send to \u2068Design\u2069");
  });
});
