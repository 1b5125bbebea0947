// Audio and video: the microphone, speaker and camera the calls use, with a
// microphone level test and a speaker test.
import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../i18n/i18n";
import { callState, callTones, canChooseOutput, callDeviceState, relayCallDevice, type DeviceKind } from "../calls";
import { Button } from "../../ui/button";
import { Card } from "./parts";

type Lists = Record<DeviceKind, MediaDeviceInfo[]>;
const empty: Lists = { audioinput: [], audiooutput: [], videoinput: [] };

async function readDevices(): Promise<Lists> {
  const list = (await navigator.mediaDevices?.enumerateDevices?.().catch(() => [])) ?? [];
  const of = (kind: DeviceKind) => list.filter((d) => d.kind === kind && d.deviceId !== "default" && d.deviceId !== "");
  return { audioinput: of("audioinput"), audiooutput: of("audiooutput"), videoinput: of("videoinput") };
}

/** The root mean square of one frame, times 4, at most 1. */
export function levelOf(samples: Float32Array): number {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.min(1, Math.sqrt(sum / Math.max(1, samples.length)) * 4);
}

function Selector({ kind, label, lists }: { kind: DeviceKind; label: string; lists: Lists }) {
  const t = useTranslator();
  const chosen = callDeviceState.use((s) => s.choice[kind]);
  const items = lists[kind];
  const gone = chosen !== "" && !items.some((d) => d.deviceId === chosen);
  return (
    <label className="st-row st-device">
      <span className="st-row-label">{label}</span>
      <select className="input-plain st-select" value={chosen} onChange={(e) => {
        callDeviceState.now().choose(kind, e.target.value, items.find((d) => d.deviceId === e.target.value)?.label ?? "");
        relayCallDevice(kind, e.target.value || "default");
      }}>
        <option value="">{t("call.systemDefault")}</option>
        {items.map((d, i) => <option key={d.deviceId} value={d.deviceId}>{d.label || t("devices.unnamed", { n: i + 1 })}</option>)}
        {gone && <option value={chosen}>{t("devices.unplugged")}</option>}
      </select>
    </label>
  );
}

function MicTest({ disabled }: { disabled: boolean }) {
  const t = useTranslator();
  const [on, setOn] = useState(false);
  const [failed, setFailed] = useState(false);
  const bar = useRef<HTMLDivElement>(null);
  const stopRef = useRef<(() => void) | null>(null);
  useEffect(() => () => stopRef.current?.(), []);
  const start = async () => {
    setFailed(false);
    try {
      const id = callDeviceState.now().choice.audioinput;
      const stream = await navigator.mediaDevices.getUserMedia({
        audio: { deviceId: id ? { exact: id } : undefined, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      });
      const ctx = new AudioContext();
      // The level comes from the samples a processor is handed: this web view gives an
      // analyser on a microphone little but silence. Its output stays silent.
      const processor = ctx.createScriptProcessor(2048, 1, 1);
      let level = 0;
      processor.onaudioprocess = (e) => { level = levelOf(e.inputBuffer.getChannelData(0)); };
      ctx.createMediaStreamSource(stream).connect(processor);
      processor.connect(ctx.destination);
      void ctx.resume().catch(() => undefined);
      let raf = 0;
      const tick = () => {
        if (bar.current) bar.current.style.transform = `scaleX(${level})`;
        raf = requestAnimationFrame(tick);
      };
      tick();
      stopRef.current = () => {
        cancelAnimationFrame(raf);
        processor.onaudioprocess = null;
        processor.disconnect();
        stream.getTracks().forEach((tr) => tr.stop());
        void ctx.close().catch(() => undefined);
        stopRef.current = null;
      };
      setOn(true);
    } catch {
      setFailed(true);
    }
  };
  return (
    <div className="st-row st-row-wrap">
      <div className="st-level" aria-hidden="true"><div ref={bar} className="st-level-bar" /></div>
      <Button size="sm" disabled={disabled && !on} onClick={() => { if (on) { stopRef.current?.(); setOn(false); } else void start(); }}>
        {t(on ? "devices.stop" : "devices.test")}
      </Button>
      {failed && <p className="field-error" role="alert">{t("devices.micFailed")}</p>}
    </div>
  );
}

export function DevicesPage() {
  const t = useTranslator();
  const [lists, setLists] = useState<Lists>(empty);
  const inCall = callState.use((s) => s.busy);
  const load = () => { void readDevices().then(setLists); };
  useEffect(() => {
    load();
    const md = navigator.mediaDevices;
    md?.addEventListener?.("devicechange", load);
    return () => md?.removeEventListener?.("devicechange", load);
  }, []);
  const namesHidden = [...lists.audioinput, ...lists.videoinput].some((d) => !d.label);
  const askNames = async () => {
    try {
      const s = await navigator.mediaDevices.getUserMedia({ audio: true });
      s.getTracks().forEach((tr) => tr.stop());
    } catch { /* the names stay hidden */ }
    load();
  };
  return (
    <>
      <Card>
        <Selector kind="audioinput" label={t("call.microphone")} lists={lists} />
        <MicTest disabled={inCall} />
        {canChooseOutput() && <Selector kind="audiooutput" label={t("call.speaker")} lists={lists} />}
        <div className="st-row">
          <span className="st-row-label">{t("call.speaker")}</span>
          <Button size="sm" disabled={inCall} onClick={() => callTones.cue("connected")}>{t("devices.play")}</Button>
        </div>
        <Selector kind="videoinput" label={t("call.camera")} lists={lists} />
      </Card>
      {namesHidden && (
        <div className="st-row">
          <span className="st-note">{t("devices.namesHidden")}</span>
          <Button size="sm" onClick={() => { void askNames(); }}>{t("devices.showNames")}</Button>
        </div>
      )}
    </>
  );
}
