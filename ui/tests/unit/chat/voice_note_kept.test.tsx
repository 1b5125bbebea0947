import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chatApi, filesApi } from "../../../src/ipc/api";
import { VoiceRecorder, type Recording } from "../../../src/features/message";
import { useVoiceNote } from "../../../src/features/composer/screen/use_voice_note";
import { forgetUnsentVoice } from "../../../src/features/composer";
import { render } from "../render";

type Note = ReturnType<typeof useVoiceNote>;
let note: Note;
function Probe({ chatId }: { chatId: string }) {
  // The reply's props are left out: the note goes without one.
  const props = { chatId, waiting: false, noteSend() {}, clearReply() {}, t: (k: string) => k } as unknown as Parameters<typeof useVoiceNote>[0];
  note = useVoiceNote(props);
  return null;
}

const recording: Recording = { bytes: new Uint8Array(64), durationMs: 2000, filename: "voice.ogg", contentType: "audio/L16;rate=16000;channels=1" };

describe("a voice note that failed to go", () => {
  let sends: string[];
  beforeEach(() => {
    sends = [];
    vi.spyOn(VoiceRecorder.prototype, "start").mockImplementation(async function (this: VoiceRecorder) {
      this.state = { recording: true, elapsed: 0, levels: [] };
      return null;
    });
    vi.spyOn(VoiceRecorder.prototype, "stop").mockResolvedValue(recording);
    vi.spyOn(VoiceRecorder.prototype, "cancel").mockImplementation(() => undefined);
    vi.spyOn(filesApi, "stageBytes").mockResolvedValue({ token: "t1" } as never);
    vi.spyOn(filesApi, "unstage").mockResolvedValue(undefined as never);
    vi.spyOn(chatApi, "typing").mockResolvedValue(undefined as never);
  });
  afterEach(() => { forgetUnsentVoice(); vi.restoreAllMocks(); });

  it("stays with its chat while another is open, and goes from there with its message id", async () => {
    const failing = vi.spyOn(chatApi, "sendVoice").mockImplementation(async (chat: string, id: string) => {
      sends.push(`${chat}:${id}`);
      if (sends.length === 1) throw { code: "network.offline", message: "offline" };
      return undefined as never;
    });
    const host = document.createElement("div");
    const { createRoot } = await import("react-dom/client");
    const root = createRoot(host);
    const rerender = (id: string) => act(() => root.render(<Probe chatId={id} />));
    rerender("c1");
    await act(async () => { await note.start(); });
    await act(async () => { await note.finish(); });
    expect(note.unsent).toBe(true);
    // Another chat: nothing there; back: the note is still there, and nothing was unstaged.
    rerender("c2");
    expect(note.unsent).toBe(false);
    rerender("c1");
    expect(note.unsent).toBe(true);
    expect(filesApi.unstage).not.toHaveBeenCalled();
    await act(async () => { note.retry(); await Promise.resolve(); await Promise.resolve(); });
    expect(note.unsent).toBe(false);
    expect(failing).toHaveBeenCalledTimes(2);
    // Sent again under the same message id, to the chat it was recorded in.
    expect(sends[1]).toBe(sends[0]);
    expect(sends[0].startsWith("c1:")).toBe(true);
    act(() => root.unmount());
  });

  it("is forgotten at sign-out", async () => {
    vi.spyOn(chatApi, "sendVoice").mockRejectedValue({ code: "network.offline", message: "offline" });
    render(<Probe chatId="c1" />);
    await act(async () => { await note.start(); });
    await act(async () => { await note.finish(); });
    expect(note.unsent).toBe(true);
    act(() => forgetUnsentVoice());
    expect(note.unsent).toBe(false);
  });
});
