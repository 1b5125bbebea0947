// The microphone, speaker and camera the user chose ("" is the system's default), kept
// under "vy.devices": one store for the settings, calls and voice notes.
import { create } from "zustand";
import { storeFace } from "./store";

export type DeviceKind = "audioinput" | "audiooutput" | "videoinput";
export type DeviceChoice = Record<DeviceKind, string>;
const KEY = "vy.devices";
const KINDS: DeviceKind[] = ["audioinput", "audiooutput", "videoinput"];

export function readDeviceChoice(): DeviceChoice {
  const out: DeviceChoice = { audioinput: "", audiooutput: "", videoinput: "" };
  try {
    const v: unknown = JSON.parse(localStorage.getItem(KEY) ?? "null");
    if (v && typeof v === "object" && !Array.isArray(v)) {
      for (const k of KINDS) {
        const f = (v as Record<string, unknown>)[k];
        if (typeof f === "string") out[k] = f;
      }
    }
  } catch { /* defaults */ }
  return out;
}

interface DeviceState { choice: DeviceChoice; choose(kind: DeviceKind, id: string): void }
export const deviceStore = create<DeviceState>((set, get) => ({
  choice: readDeviceChoice(),
  choose(kind, id) {
    const choice = { ...get().choice, [kind]: id === "default" ? "" : id };
    set({ choice });
    try { localStorage.setItem(KEY, JSON.stringify(choice)); } catch { /* kept for this page only */ }
  },
}));

export function micConstraints(): MediaTrackConstraints {
  const id = deviceStore.getState().choice.audioinput;
  return { echoCancellation: true, noiseSuppression: true, autoGainControl: true, ...(id ? { deviceId: { ideal: id } } : {}) };
}
export function cameraConstraints(): MediaTrackConstraints {
  const id = deviceStore.getState().choice.videoinput;
  return id ? { deviceId: { ideal: id } } : {};
}

type SinkElement = HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> };
export function canChooseOutput(): boolean {
  return typeof HTMLMediaElement !== "undefined" && "setSinkId" in HTMLMediaElement.prototype;
}
export async function applyOutputDevice(el: HTMLMediaElement, id = deviceStore.getState().choice.audiooutput): Promise<void> {
  const e = el as SinkElement;
  if (!e.setSinkId) return;
  try { await e.setSinkId(id); } catch { await e.setSinkId("").catch(() => undefined); }
}

export async function listDevices(): Promise<Record<DeviceKind, MediaDeviceInfo[]>> {
  const out: Record<DeviceKind, MediaDeviceInfo[]> = { audioinput: [], audiooutput: [], videoinput: [] };
  const all = (await navigator.mediaDevices?.enumerateDevices?.()) ?? [];
  for (const d of all) if (d.deviceId && d.kind in out) out[d.kind as DeviceKind].push(d);
  return out;
}
export const deviceState = storeFace(deviceStore);
