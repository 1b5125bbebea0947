// The composer's voice note: start (refused while slow mode waits), the running row's
// time and level, cancel, and finish, which stages the recording and sends it with the
// reply target. The recorder ends on its own at the service's longest note.
import { useCallback, useEffect, useRef, useState } from "react";
import { chatApi, filesApi, voiceApi } from "../../../ipc/api";
import type { SendOptions } from "../../../ipc/types";
import type { Translator } from "../../../i18n/i18n";
import { deviceState } from "../../../ui/devices";
import { VoiceRecorder, show_failure, stage_held, type Message, type RecorderState, type Recording } from "../../message";
import { voiceState } from "../../media";
import { toastState } from "../../toast";
import { fileLimitsState } from "../store/file_limits_store";
import { keepUnsentVoice, unsentVoice, type UnsentVoice } from "../store/unsent_voice";

export const MIN_VOICE_MS = 1000;
// How often the other side hears again that a voice note is being recorded.
export const RECORDING_SIGNAL_MS = 4000;
type Unsent = UnsentVoice & { out: Recording };
const idle: RecorderState = { recording: false, elapsed: 0, levels: [] };
const START_ERRORS = { denied: "composer.micDenied", missing: "composer.micMissing", failed: "composer.recorderFailed" } as const;

function limitsOf(limits: Record<string, unknown> | null) {
  const max = Number(limits?.max_voice_ms);
  const types = limits?.voice_types;
  return {
    maxVoiceMs: max > 0 ? max : 900_000,
    voiceTypes: Array.isArray(types) ? types.filter((x): x is string => typeof x === "string") : [],
  };
}

export function useVoiceNote({ chatId, saved = false, waiting, noteSend, reply, quote, clearReply, t }: {
  chatId: string; saved?: boolean; waiting: boolean; noteSend(): void; reply: Message | undefined; quote: string | null | undefined;
  clearReply(): void; t: Translator;
}) {
  const [state, setState] = useState<RecorderState>(idle);
  const recorder = useRef<VoiceRecorder | null>(null);
  const alive = useRef(true);
  const atLimit = useRef(false);
  // The latest reply and slow-mode note, for a finish the limit timer starts.
  const latest = useRef({ reply, quote, noteSend, clearReply });
  latest.current = { reply, quote, noteSend, clearReply };
  // The recording signal: "recording_voice" now and every 4 s, "cancel" when it ends.
  const signal = useRef<{ chat: string; timer: ReturnType<typeof setInterval> } | null>(null);
  const signalEnd = useCallback(() => {
    const s = signal.current;
    if (!s) return;
    signal.current = null;
    clearInterval(s.timer);
    chatApi.typing(s.chat, "cancel").catch(() => undefined);
  }, []);
  const signalStart = (id: string) => {
    signalEnd();
    if (saved) return;
    const tell = () => { chatApi.typing(id, "recording_voice").catch(() => undefined); };
    tell();
    signal.current = { chat: id, timer: setInterval(tell, RECORDING_SIGNAL_MS) };
  };

  // A note whose staging or send failed stays with its chat, with its message id (so a
  // send that did reach the service is not sent twice) and its staged token, until sent
  // or dropped; another chat keeps it meanwhile.
  const unsent: Unsent | null = unsentVoice((s) => s.notes[chatId] ?? null);

  const send = useCallback(async (note: Unsent) => {
    const { noteSend: noted } = latest.current;
    try {
      let token = note.token;
      if (!token && note.out.held) {
        // The program kept the samples of a note it could not stage: staged now.
        const out = await stage_held(note.out.durationMs);
        if (!out?.token) throw { code: "file.empty" };
        token = out.token;
        note = { ...note, out, token };
      } else if (!token) {
        token = (await filesApi.stageBytes(note.out.filename, note.out.bytes, "voice", note.out.contentType)).token;
        note = { ...note, token };
      }
      noted();
      try {
        await chatApi.sendVoice(chatId, note.clientMsgId, token, note.out.durationMs, note.options);
      } catch (e) {
        // The staged copy went with a send that failed later: it is staged again.
        // A note the program captured has no bytes here to stage again.
        if ((e as { code?: string } | null)?.code !== "file.not_staged" || note.out.bytes.length === 0) throw e;
        token = (await filesApi.stageBytes(note.out.filename, note.out.bytes, "voice", note.out.contentType)).token;
        note = { ...note, token };
        await chatApi.sendVoice(chatId, note.clientMsgId, token, note.out.durationMs, note.options);
      }
      keepUnsentVoice(chatId, null);
      if (note.limited) {
        const { maxVoiceMs } = limitsOf(fileLimitsState.now().limits);
        toastState.now().show("ok", t("composer.voiceLimit", { maxVoiceMin: Math.round(maxVoiceMs / 60_000) }));
      }
    } catch (e) {
      keepUnsentVoice(chatId, note);
      show_failure(e);
    }
  }, [chatId, t]);

  const finish = useCallback(async () => {
    const r = recorder.current;
    if (!r || !r.state.recording) return;
    recorder.current = null;
    signalEnd();
    const limited = atLimit.current;
    const elapsed = r.state.elapsed;
    let out: Recording | null = null;
    let failure: unknown = null;
    try {
      out = await r.stop();
    } catch (e) {
      failure = e;
    }
    setState(idle);
    if (!failure && (!out || out.durationMs < MIN_VOICE_MS || (out.bytes.length === 0 && !out.token))) {
      if (out?.token) filesApi.unstage(out.token).catch(() => undefined);
      toastState.now().show("error", t("composer.voiceTooShort"));
      return;
    }
    const { reply: to, quote: q, clearReply: clear } = latest.current;
    const options: SendOptions = {
      reply_to_id: to?.id ?? null, reply_quote: to ? q ?? null : null, silent: false, no_preview: false,
      send_at: null, thread_root_id: null, also_in_chat: false,
    };
    clear();
    if (failure || !out) {
      // The program keeps what it recorded (a staging it refused, a microphone that
      // went): the note waits to be sent again or discarded, under the real reason.
      const held: Recording = { bytes: new Uint8Array(0), durationMs: Math.max(elapsed, MIN_VOICE_MS), filename: "voice.ogg", held: true };
      keepUnsentVoice(chatId, { out: held, options, clientMsgId: crypto.randomUUID(), token: null, limited });
      show_failure(failure);
      return;
    }
    await send({ out, options, clientMsgId: crypto.randomUUID(), token: out.token ?? null, limited });
  }, [send, signalEnd, t, chatId]);

  const retry = useCallback(() => { if (unsent) void send(unsent); }, [send, unsent]);
  const discard = useCallback(() => {
    if (unsent?.token) filesApi.unstage(unsent.token).catch(() => undefined);
    else if (unsent?.out.held) voiceApi.cancel().catch(() => undefined);
    keepUnsentVoice(chatId, null);
  }, [unsent, chatId]);

  const start = useCallback(async () => {
    if (waiting || recorder.current || unsent) return;
    const { maxVoiceMs, voiceTypes } = limitsOf(fileLimitsState.now().limits);
    atLimit.current = false;
    const r: VoiceRecorder = new VoiceRecorder({
      maxVoiceMs, voiceTypes,
      onLimit: () => { atLimit.current = true; void finish(); },
      onLost: () => { void finish(); },
      onChange: (s) => { if (alive.current && recorder.current === r) setState(s); },
      deviceId: deviceState.now().choice.audioinput || null,
      deviceLabel: deviceState.now().labels.audioinput || null,
      stopPlayer: () => { const v = voiceState.now(); if (v.playing && v.track) v.toggle(v.track); },
      alive: (): boolean => alive.current && recorder.current === r,
    });
    recorder.current = r;
    const error = await r.start();
    if (error) {
      if (recorder.current === r) recorder.current = null;
      toastState.now().show("error", t(START_ERRORS[error]));
    } else if (recorder.current === r && r.state.recording) signalStart(chatId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [waiting, finish, t, unsent, chatId, saved]);

  const cancel = useCallback(() => {
    const r = recorder.current;
    recorder.current = null;
    signalEnd();
    r?.cancel();
    setState(idle);
  }, [signalEnd]);

  // Another chat, or the composer gone: the recording is dropped.
  useEffect(() => cancel, [chatId, cancel]);
  useEffect(() => () => { alive.current = false; }, []);

  return { state, start, finish, cancel, unsent: unsent !== null, retry, discard };
}
