import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { albumLayout, groupForSending, messageMedia, movePreviews, noteSize, openViewer, sentSize, singleBox, voiceTrackOf, readDeviceChoice, micConstraints, WelcomeScreen } from "../../src/features/media";
import { viewerStore } from "../../src/features/media/store/viewer_store";
import { voiceStore } from "../../src/features/media/store/voice_playback";
import { mediaBase } from "../../src/ipc/media";
import { deviceStore, readDeviceLabels } from "../../src/ui/devices";
import { clampView, zoomAt } from "../../src/features/media/parts/zoom";
import { keptPosition, playerKey, readPlayerSettings, rememberPosition, resumePosition } from "../../src/features/media/screen/video_player";
import { firstName, greetingKey, waitingChats } from "../../src/features/media/screen/welcome_screen";
import { chatStore } from "../../src/features/chat/store/chat_store";
import { file, msg } from "./message/fixture";
import { chat } from "./fixtures";
import { render } from "./render";

afterEach(() => { localStorage.clear(); });

describe("album tiling", () => {
  it("puts two pictures of aspects 1.5 and 0.75 in one row", () => {
    const l = albumLayout([{ w: 150, h: 100 }, { w: 75, h: 100 }]);
    expect(l.tiles).toEqual([{ x: 0, y: 0, w: 239, h: 159 }, { x: 241, y: 0, w: 119, h: 159 }]);
    expect(l.height).toBe(159);
    expect(l.width).toBe(360);
  });
  it("puts three squares in one row rather than three", () => {
    const l = albumLayout([1, 2, 3].map(() => ({ w: 10, h: 10 })));
    expect(new Set(l.tiles.map((t) => t.y))).toEqual(new Set([0]));
    expect(l.tiles[0].h).toBe(119);
  });
  it("stacks rows with a 2-pixel gap and caps a row at 320", () => {
    const l = albumLayout([{ w: 10, h: 30 }]);
    expect(l.tiles[0].h).toBe(320);
    const five = albumLayout([1, 2, 3, 4, 5].map(() => ({ w: 10, h: 10 })));
    const ys = [...new Set(five.tiles.map((t) => t.y))];
    expect(ys.length).toBeGreaterThan(1);
    const firstRow = five.tiles.filter((t) => t.y === 0);
    expect(ys[1]).toBe(firstRow[0].h + 2);
    expect(albumLayout([])).toEqual({ tiles: [], width: 0, height: 0 });
  });
});

describe("single boxes", () => {
  it.each([
    ["no size gets 4/3", null, null, { w: 360, h: 270 }],
    ["a wide picture is clamped to 2.4", 2000, 100, { w: 360, h: 150 }],
    ["a tall picture is capped at 320 high", 100, 1000, { w: 134, h: 320 }],
  ])("%s", (_n, w, h, want) => {
    expect(singleBox(w, h)).toEqual(want);
  });
});

describe("media of a message", () => {
  const png = (over = {}) => file({ content_type: "image/png", filename: "a.png", ...over });
  it.each([
    ["a GIF of 20 MiB is a picture", file({ content_type: "image/gif", size_bytes: 20_971_520 }), 1],
    ["one byte more is a file", file({ content_type: "image/gif", size_bytes: 20_971_521 }), 0],
    ["an mp4 is a video", file({ content_type: "video/mp4", filename: "a.mp4" }), 1],
    ["an octet-stream .mov is a video", file({ content_type: "application/octet-stream", filename: "a.MOV" }), 1],
    ["an audio name is never a video", file({ content_type: "video/mp4", filename: "a.m4a" }), 0],
    ["a picture still being checked is not shown", png({ status: "scanning" }), 0],
  ])("%s", (_n, a, count) => {
    expect(messageMedia(msg({ attachments: [a] }), () => null)).toHaveLength(count);
  });
  it("shows one's own file still being checked with its staged size", () => {
    noteSize("tok", 400, 300);
    movePreviews("tok", "cm-1", 0);
    const m = msg({ client_msg_id: "cm-1", attachments: [png({ status: "scanning" })] });
    expect(messageMedia(m, sentSize)).toEqual([{ a: m.attachments[0], video: false, w: 400, h: 300 }]);
  });
});

describe("grouping staged files for sending", () => {
  const pics = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `p${i}.png`, preview: true }));
  it.each([[23, [8, 8, 7]], [10, [10]], [11, [6, 5]]])("%i pictures give groups of %j", (n, sizes) => {
    expect(groupForSending(pics(n)).map((g) => g.length)).toEqual(sizes);
  });
  it("sends other files alone after the media groups", () => {
    const groups = groupForSending([{ name: "a.pdf" }, ...pics(2), { name: "clip.MP4" }]);
    expect(groups.map((g) => g.map((f) => f.name))).toEqual([["p0.png", "p1.png", "clip.MP4"], ["a.pdf"]]);
  });
});

describe("the viewer", () => {
  it("walks the pictures and videos of the timeline, skipping deleted and sticker messages", () => {
    const a1 = file({ id: "a1", content_type: "image/png" });
    const a2 = file({ id: "a2", content_type: "video/mp4", filename: "v.mp4" });
    const doc = file({ id: "a3" });
    const list = [msg({ id: "m1", attachments: [a1, doc] }), msg({ id: "m2", deleted_at: "x", attachments: [file({ id: "gone", content_type: "image/png" })] }),
      msg({ id: "m3", attachment: a2 })];
    openViewer(list, list[2], a2);
    const s = viewerStore.getState();
    expect(s.open).toBe(true);
    expect(s.items.map((x) => x.a.id)).toEqual(["a1", "a2"]);
    expect(s.index).toBe(1);
    act(() => s.go(5));
    expect(viewerStore.getState().index).toBe(1);
    act(() => viewerStore.getState().go(-1));
    expect(viewerStore.getState().index).toBe(0);
    viewerStore.getState().close();
    expect(viewerStore.getState().items).toHaveLength(2);
  });
  it("keeps the point under the pointer still while zooming, within bounds", () => {
    const v = zoomAt({ z: 1, ox: 0, oy: 0 }, 2.5, 150, 100, 100, 100, 200, 200);
    expect(v).toEqual({ z: 2.5, ox: -75, oy: 0 });
    expect(zoomAt(v, 9, 100, 100, 100, 100, 200, 200).z).toBe(4);
    expect(clampView({ z: 2, ox: 500, oy: -500 }, 200, 100)).toEqual({ z: 2, ox: 100, oy: -50 });
    expect(clampView({ z: 1, ox: 5, oy: 5 }, 200, 100)).toEqual({ z: 1, ox: 0, oy: 0 });
  });
});

describe("the video player", () => {
  it("resumes at 8 s of 60 and restarts one watched to 57 s", () => {
    rememberPosition("v1", 8, 60);
    expect(resumePosition("v1", 60)).toBe(8);
    rememberPosition("v1", 57, 60);
    expect(resumePosition("v1", 60)).toBeNull();
    expect(keptPosition(4, 60)).toBeNull();
  });
  it("reads its settings with invalid values at their defaults", () => {
    localStorage.setItem("vy.player", JSON.stringify({ volume: 3, muted: true, rate: 1.75 }));
    expect(readPlayerSettings()).toEqual({ volume: 1, muted: true, rate: 1 });
    localStorage.setItem("vy.player", "not json");
    expect(readPlayerSettings()).toEqual({ volume: 1, muted: false, rate: 1 });
  });
  it.each([[" ", "toggle"], ["K", "toggle"], ["j", "-10"], [".", "+5"], ["5", "tenth5"], ["x", null]])("key %j is %j", (key, action) => {
    expect(playerKey(key)).toBe(action);
  });
});

describe("voice playback", () => {
  let plays: string[];
  let fetched: string[];
  let revoked: string[];
  // What each note's file address answers; a note not listed answers its own name.
  let answers: Record<string, () => Promise<Response>>;
  let blobs = 0;
  const flush = () => new Promise((r) => setTimeout(r, 0));
  const reply = (body: string | null) => ({ ok: body !== null, blob: async () => new Blob([body ?? ""]) }) as unknown as Response;
  beforeEach(() => {
    plays = []; fetched = []; revoked = []; answers = {}; blobs = 0;
    mediaBase.setState({ base: null, known: true });
    vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) { plays.push(this.src); return Promise.resolve(); });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    vi.stubGlobal("fetch", vi.fn((url: string) => {
      fetched.push(url);
      const id = decodeURIComponent(url.split("/").pop()!);
      return answers[id]?.() ?? Promise.resolve(reply(`OggS ${id}`));
    }));
    URL.createObjectURL = vi.fn(() => `blob:vy/${++blobs}`);
    URL.revokeObjectURL = vi.fn((u: string) => { revoked.push(u); });
  });
  afterEach(() => { voiceStore.getState().stop(); mediaBase.setState({ base: null }); vi.unstubAllGlobals(); vi.restoreAllMocks(); });
  const voice = (id: string, seq: number, status = "ready") => msg({ id: `m${id}`, seq, conversation_id: "c1", kind: "voice",
    attachment: file({ id, kind: "voice", duration_ms: 30_000, status: status as "ready" }) });

  it("resumes a voice message where it was left", async () => {
    const a = voiceTrackOf(voice("A", 1))!;
    const b = voiceTrackOf(voice("B", 2))!;
    voiceStore.getState().toggle(a);
    await flush();
    voiceStore.getState().seek(a, 12_000);
    voiceStore.getState().toggle(b);
    expect(voiceStore.getState().remembered.A).toBe(12_000);
    voiceStore.getState().toggle(a);
    expect(voiceStore.getState().track?.attachmentId).toBe("A");
    expect(voiceStore.getState().at).toBe(12_000);
  });
  it("cycles 1, 1.5, 2 and back, and keeps the rate", () => {
    const seen = [1, 2, 3, 4].map(() => { voiceStore.getState().cycleRate(); return voiceStore.getState().rate; });
    expect(seen).toEqual([1.5, 2, 1, 1.5]);
    expect(localStorage.getItem("vy.voiceSpeed")).toBe("1.5");
  });
  it("moves on to the next ready voice message of the chat, and stops before one still uploading", async () => {
    chatStore.setState({ timelines: { c1: { messages: [voice("A", 1), voice("B", 2, "scanning"), voice("C", 3)], hasMoreBefore: false, hasMoreAfter: false } } });
    const a = voiceTrackOf(voice("A", 1))!;
    voiceStore.getState().toggle(a);
    await flush();
    // The audio element is private: end it through its own event.
    const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts[0];
    audio.dispatchEvent(new Event("ended"));
    expect(voiceStore.getState().track?.attachmentId).toBe("C");
    chatStore.setState({ timelines: { c1: { messages: [voice("A", 1), voice("B", 2, "uploading")], hasMoreBefore: false, hasMoreAfter: false } } });
    voiceStore.getState().stop();
    voiceStore.getState().toggle(a);
    await flush();
    audio.dispatchEvent(new Event("ended"));
    expect(voiceStore.getState().track).toBeNull();
  });
  it("plays a note from the program's media address, loaded once, with nothing fetched by the page", async () => {
    mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t" });
    const a = voiceTrackOf(voice("A", 1))!;
    const b = voiceTrackOf(voice("B", 2))!;
    voiceStore.getState().toggle(a);
    await flush();
    expect(plays).toEqual(["http://127.0.0.1:4100/s3cr3t/a/A"]);
    const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts[0];
    audio.dispatchEvent(new Event("play"));
    voiceStore.getState().toggle(a);
    audio.dispatchEvent(new Event("pause"));
    voiceStore.getState().toggle(b);
    await flush();
    expect(plays.at(-1)).toBe("http://127.0.0.1:4100/s3cr3t/a/B");
    expect(fetched).toEqual([]);
    expect(blobs).toBe(0);
    // Signed in again: a new address, from which the same note loads again.
    mediaBase.setState({ base: "http://127.0.0.1:4200/n3w" });
    voiceStore.getState().toggle(b);
    await flush();
    expect(audio.src).toBe("http://127.0.0.1:4200/n3w/a/B");
    // Signed out: the program's file address stands in.
    mediaBase.setState({ base: null });
    voiceStore.getState().stop();
    voiceStore.getState().toggle(a);
    await flush();
    expect(plays.at(-1)).toBe("vy-file://localhost/a/A");
  });
  it("fails a note the player refuses or cannot load, and playing another clears it", async () => {
    const a = voiceTrackOf(voice("A", 1))!;
    const b = voiceTrackOf(voice("B", 2))!;
    voiceStore.getState().toggle(a);
    await flush();
    const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts[0];
    audio.dispatchEvent(new Event("error"));
    expect(voiceStore.getState().failed).toBe("A");
    voiceStore.getState().toggle(b);
    expect(voiceStore.getState().failed).toBeNull();
    vi.mocked(HTMLMediaElement.prototype.play).mockImplementationOnce(() => Promise.reject(new Error("NotSupportedError")));
    voiceStore.getState().toggle(a);
    await flush();
    expect(voiceStore.getState().failed).toBe("A");
  });
  it("loads a failed note afresh when it is pressed again", async () => {
    mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t" });
    const loads: string[] = [];
    const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "src")!;
    vi.spyOn(HTMLMediaElement.prototype, "src", "set").mockImplementation(function (this: HTMLMediaElement, v: string) { loads.push(v); src.set!.call(this, v); });
    const a = voiceTrackOf(voice("A", 1))!;
    voiceStore.getState().toggle(a);
    await flush();
    const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts[0];
    audio.dispatchEvent(new Event("error"));
    voiceStore.getState().toggle(a);
    await flush();
    expect(loads).toEqual(["http://127.0.0.1:4100/s3cr3t/a/A", "http://127.0.0.1:4100/s3cr3t/a/A"]);
    expect(voiceStore.getState().failed).toBeNull();
  });
  it("waits for the media address before loading a note, never loading the file protocol's", async () => {
    mediaBase.setState({ base: null, known: false });
    const a = voiceTrackOf(voice("A", 1))!;
    voiceStore.getState().toggle(a);
    await flush();
    expect(plays).toEqual([]);
    expect(voiceStore.getState().track?.attachmentId).toBe("A");
    mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t", known: true });
    await flush();
    expect(plays).toEqual(["http://127.0.0.1:4100/s3cr3t/a/A"]);
  });
  it("plays every note at the chosen speed, also once its source has loaded", async () => {
    voiceStore.setState({ rate: 1.5 });
    const a = voiceTrackOf(voice("A", 1))!;
    voiceStore.getState().toggle(a);
    await flush();
    const audio = (HTMLMediaElement.prototype.play as unknown as { mock: { contexts: HTMLMediaElement[] } }).mock.contexts[0];
    expect(audio.defaultPlaybackRate).toBe(1.5);
    // Loading a source puts the rate back to the default one; the metadata bring it back.
    audio.playbackRate = 1;
    audio.dispatchEvent(new Event("loadedmetadata"));
    expect(audio.playbackRate).toBe(1.5);
  });
});

describe("the viewer's video stage", () => {
  afterEach(() => { viewerStore.getState().close(); chatStore.setState({ cached: {} }); mediaBase.setState({ base: null, known: false }); vi.restoreAllMocks(); });
  it("offers no Play that downloads a cached video again while the media address is being learned", async () => {
    const { MediaViewer } = await import("../../src/features/media");
    const { filesApi } = await import("../../src/ipc/api");
    const fetchFile = vi.spyOn(filesApi, "fetch").mockResolvedValue(undefined as never);
    const a = file({ id: "v1", filename: "clip.mp4", content_type: "video/mp4", width: 320, height: 240 });
    const m = msg({ id: "m1", conversation_id: "c1", attachment: a, attachments: [a] });
    chatStore.setState({ cached: { v1: true } as never });
    mediaBase.setState({ base: null, known: false });
    openViewer([m], m, a);
    const host = render(<MediaViewer myId={null} />);
    expect(host.querySelector(".mv .mv-video")).not.toBeNull();
    expect(host.querySelector(".mv .vp-big")).toBeNull();
    expect(fetchFile).not.toHaveBeenCalled();
    // Once it is known, the player comes.
    act(() => mediaBase.setState({ base: "http://127.0.0.1:4100/s3cr3t", known: true }));
    expect(host.querySelector<HTMLVideoElement>(".mv .vplayer video")?.src).toBe("http://127.0.0.1:4100/s3cr3t/v/v1");
  });
});

describe("the viewer's arrows", () => {
  afterEach(() => { viewerStore.getState().close(); chatStore.setState({ cached: {} }); });
  it("say what they go to: a photo or a video", async () => {
    const { MediaViewer } = await import("../../src/features/media");
    const pic = file({ id: "p1", filename: "beach.jpg", content_type: "image/jpeg", width: 320, height: 240 });
    const vid = file({ id: "v2", filename: "clip.mp4", content_type: "video/mp4", width: 320, height: 240 });
    const pic2 = file({ id: "p3", filename: "dunes.jpg", content_type: "image/jpeg", width: 320, height: 240 });
    const m = msg({ id: "m1", conversation_id: "c1", attachment: pic, attachments: [pic, vid, pic2] });
    const labels = (host: HTMLElement) => [...host.querySelectorAll(".mv-nav")].map((b) => b.getAttribute("aria-label"));
    openViewer([m], m, pic);
    const host = render(<MediaViewer myId={null} />);
    expect(labels(host)).toEqual(["Next video"]);
    act(() => viewerStore.getState().go(1));
    expect(labels(host)).toEqual(["Previous photo", "Next photo"]);
    act(() => viewerStore.getState().go(1));
    expect(labels(host)).toEqual(["Previous video"]);
  });
});

describe("the video bubble's badge", () => {
  afterEach(() => { chatStore.setState({ cached: {} }); vi.unstubAllGlobals(); });
  it("says the length when known and the size until cached, and draws no empty badge", async () => {
    const { VideoBubble } = await import("../../src/features/media");
    vi.stubGlobal("fetch", vi.fn(async () => new Response(null, { status: 404 })));
    const cases: { cached: boolean; ms: number | null; badge: string | null }[] = [
      { cached: false, ms: null, badge: "2 MB" },
      { cached: false, ms: 4000, badge: "0:04 · 2 MB" },
      { cached: true, ms: 65000, badge: "1:05" },
      { cached: true, ms: null, badge: null },
    ];
    for (const c of cases) {
      const a = file({ id: "v9", filename: "clip.mp4", content_type: "video/mp4", size_bytes: 2 * 1024 * 1024, duration_ms: c.ms, width: 320, height: 240 });
      const m = msg({ id: "m9", conversation_id: "c1", attachment: a, attachments: [a] });
      chatStore.setState({ cached: (c.cached ? { v9: true } : {}) as never });
      const host = render(<VideoBubble item={{ a, video: true, w: 320, h: 240 }} message={m} box={{ w: 320, h: 240 }} alone />);
      expect(host.querySelector(".vid-badge")?.textContent ?? null, JSON.stringify(c)).toBe(c.badge);
    }
  });
});

describe("the video bubble's own frame", () => {
  afterEach(() => { chatStore.setState({ cached: {} }); vi.unstubAllGlobals(); vi.restoreAllMocks(); });
  const flush = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
  it("is read from the content a video without a thumbnail has, where the file protocol serves it whole", async () => {
    const { VideoBubble } = await import("../../src/features/media");
    const { filesApi } = await import("../../src/ipc/api");
    vi.spyOn(filesApi, "cached").mockResolvedValue([] as never);
    const fetched: string[] = [];
    vi.stubGlobal("fetch", vi.fn(async (u: string) => { fetched.push(u); return new Response(null, { status: 404 }); }));
    const cases: { id: string; type: string; size: number; thumb?: boolean; read: boolean }[] = [
      { id: "f1", type: "video/mp4", size: 2_500_000, read: true },
      { id: "f2", type: "video/webm; codecs=vp9", size: 206_000, read: true },
      { id: "f3", type: "video/mp4", size: 26_214_401, read: false },
      { id: "f4", type: "video/quicktime", size: 2_500_000, read: false },
      { id: "f5", type: "video/mp4", size: 2_500_000, thumb: true, read: false },
    ];
    for (const c of cases) {
      const a = file({ id: c.id, filename: "clip.mp4", content_type: c.type, size_bytes: c.size, has_thumb: !!c.thumb, width: 320, height: 240 });
      const m = msg({ id: `m-${c.id}`, conversation_id: "c1", attachment: a, attachments: [a] });
      render(<VideoBubble item={{ a, video: true, w: 320, h: 240 }} message={m} box={{ w: 320, h: 240 }} alone />);
      await flush();
      expect(fetched.some((u) => u.endsWith(`/a/${c.id}`)), JSON.stringify(c)).toBe(c.read);
    }
  });
  it("is not read while the viewer is open, and is once it has closed", async () => {
    const { VideoBubble } = await import("../../src/features/media");
    const { filesApi } = await import("../../src/ipc/api");
    vi.spyOn(filesApi, "cached").mockResolvedValue([] as never);
    const fetched: string[] = [];
    vi.stubGlobal("fetch", vi.fn(async (u: string) => { fetched.push(u); return new Response(null, { status: 404 }); }));
    viewerStore.setState({ open: true });
    const a = file({ id: "w1", filename: "clip.mp4", content_type: "video/mp4", size_bytes: 300_000, width: 320, height: 240 });
    const m = msg({ id: "m-w1", conversation_id: "c1", attachment: a, attachments: [a] });
    render(<VideoBubble item={{ a, video: true, w: 320, h: 240 }} message={m} box={{ w: 320, h: 240 }} alone />);
    await flush();
    expect(fetched).toEqual([]);
    act(() => viewerStore.getState().close());
    await flush();
    expect(fetched.filter((u) => u.endsWith("/a/w1"))).toHaveLength(1);
  });
  it("asks whether the file is on this computer, which a page that started again does not know", async () => {
    const { VideoBubble } = await import("../../src/features/media");
    const { filesApi } = await import("../../src/ipc/api");
    const asked = vi.spyOn(filesApi, "cached").mockResolvedValue(["v7"] as never);
    vi.stubGlobal("fetch", vi.fn(async () => new Response(null, { status: 404 })));
    const a = file({ id: "v7", filename: "clip.mov", content_type: "video/quicktime", size_bytes: 2 * 1024 * 1024, duration_ms: 4000, width: 320, height: 240 });
    const m = msg({ id: "m7", conversation_id: "c1", attachment: a, attachments: [a] });
    const host = render(<VideoBubble item={{ a, video: true, w: 320, h: 240 }} message={m} box={{ w: 320, h: 240 }} alone />);
    await flush();
    expect(asked).toHaveBeenCalledWith(["v7"]);
    expect(chatStore.getState().cached).toEqual({ v7: true });
    expect(host.querySelector(".vid-badge")?.textContent).toBe("0:04");
  });
});

describe("posters of staged videos", () => {
  afterEach(() => { vi.unstubAllGlobals(); vi.restoreAllMocks(); });
  it("reads the staged file into a blob for the video element, never handing it the file protocol's address", async () => {
    const { captureFilePoster, STAGED_POSTER_LIMIT } = await import("../../src/features/media/store/previews");
    const fetched: string[] = [];
    vi.stubGlobal("fetch", vi.fn(async (u: string) => { fetched.push(u); return new Response(new Uint8Array(8)); }));
    URL.createObjectURL = vi.fn(() => "blob:vy/clip");
    const revoked: string[] = [];
    URL.revokeObjectURL = vi.fn((u: string) => { revoked.push(u); });
    const loads: string[] = [];
    const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "src")!;
    vi.spyOn(HTMLMediaElement.prototype, "src", "set").mockImplementation(function (this: HTMLMediaElement, v: string) { loads.push(v); src.set!.call(this, v); });
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    // No frame in this document: it gives none, and lets the blob go.
    expect(await captureFilePoster("vy-file://localhost/s/t1", 1000, 20)).toBeNull();
    expect(fetched).toEqual(["vy-file://localhost/s/t1"]);
    expect(loads).toEqual(["blob:vy/clip"]);
    expect(revoked).toEqual(["blob:vy/clip"]);
    // Too large to hold in the page: not read at all.
    expect(await captureFilePoster("vy-file://localhost/s/t2", STAGED_POSTER_LIMIT + 1, 20)).toBeNull();
    expect(fetched).toHaveLength(1);
  });
});

describe("media devices", () => {
  it("stores the default device as the empty text and reads bad storage as defaults", () => {
    deviceStore.getState().choose("audiooutput", "default");
    deviceStore.getState().choose("audioinput", "mic-2");
    expect(JSON.parse(localStorage.getItem("vy.devices")!)).toEqual({ audioinput: "mic-2", audiooutput: "", videoinput: "" });
    expect(micConstraints()).toEqual({ echoCancellation: true, noiseSuppression: true, autoGainControl: true, deviceId: { ideal: "mic-2" } });
    localStorage.setItem("vy.devices", JSON.stringify({ audioinput: 5, videoinput: "cam" }));
    expect(readDeviceChoice()).toEqual({ audioinput: "", audiooutput: "", videoinput: "cam" });
    localStorage.setItem("vy.devices", "[1]");
    expect(readDeviceChoice()).toEqual({ audioinput: "", audiooutput: "", videoinput: "" });
  });

  it("keeps the chosen microphone's label beside its id, and forgets it with the default", () => {
    deviceStore.getState().choose("audioinput", "mic-2", "Desk mic");
    expect(JSON.parse(localStorage.getItem("vy.deviceLabels")!)).toMatchObject({ audioinput: "Desk mic" });
    expect(readDeviceLabels().audioinput).toBe("Desk mic");
    deviceStore.getState().choose("audioinput", "default", "Default");
    expect(deviceStore.getState().labels.audioinput).toBe("");
    localStorage.setItem("vy.deviceLabels", JSON.stringify({ audioinput: 5 }));
    expect(readDeviceLabels().audioinput).toBe("");
  });
});

describe("the welcome screen", () => {
  it.each([[11, "welcome.morning"], [12, "welcome.afternoon"], [18, "welcome.evening"]])("at %i:00 greets with %s", (h, key) => {
    expect(greetingKey(h)).toBe(key);
  });
  it("greets with the first word of the name", () => {
    expect(firstName("  Sara Al Amin")).toBe("Sara");
    expect(firstName("   ")).toBe("   ");
  });
  it("lists the first five unread chats that are not muted, archived or incoming requests", () => {
    const now = Date.parse("2026-12-27T10:00:00Z");
    const list = Array.from({ length: 8 }, (_, i) => chat(`c${i}`, { unread_count: 1 }));
    list[1] = chat("c1", { unread_count: 1, settings: { ...list[1].settings, muted_until: "2027-01-01T00:00:00Z" } });
    list[2] = chat("c2", { unread_count: 1, settings: { ...list[2].settings, archived_at: "2026-01-01T00:00:00Z" } });
    expect(waitingChats(list, now).map((c) => c.id)).toEqual(["c0", "c3", "c4", "c5", "c6"]);
  });
  it("shows the tips to a new user and the caught-up line otherwise", () => {
    chatStore.setState({ listLoaded: true, conversations: {}, spaces: null });
    const host = render(<WelcomeScreen me={{ display_name: "Sara Al Amin" }} onNewChat={() => undefined} onSearch={() => undefined} onOpen={() => undefined} />);
    expect(host.textContent).toContain("Start your first chat");
    expect(host.querySelectorAll(".welcome-tip")).toHaveLength(3);
    expect(host.querySelector(".welcome-title")!.textContent).toContain("\u2068Sara\u2069");
    act(() => chatStore.setState({ conversations: { c0: chat("c0") } }));
    expect(host.textContent).toContain("You're all caught up.");
    expect(host.textContent).toContain("Start a new chat");
    expect(host.textContent).not.toContain("Browse spaces");
  });
  it("is not caught up while a message request waits, and opens it from its row", () => {
    const opened: string[] = [];
    chatStore.setState({ listLoaded: true, spaces: null, conversations: {
      c0: chat("c0"), r1: chat("r1", { unread_count: 2, request: { state: "pending", by_user_id: "someone" } }),
    } });
    const host = render(<WelcomeScreen me={{ display_name: "Sara" }} onNewChat={() => undefined} onSearch={() => undefined} onOpen={(id) => opened.push(id)} />);
    expect(host.textContent).not.toContain("You're all caught up.");
    const row = [...host.querySelectorAll<HTMLButtonElement>(".welcome-row")].find((b) => b.textContent!.includes("Message requests"));
    expect(row?.querySelector(".badge")?.textContent).toBe("1");
    act(() => row!.click());
    expect(opened).toEqual(["r1"]);
    // read, it waits no more
    act(() => chatStore.setState({ conversations: { c0: chat("c0"), r1: chat("r1", { request: { state: "pending", by_user_id: "someone" } }) } }));
    expect(host.textContent).toContain("You're all caught up.");
  });
});
