// The microphone, speaker and camera the user chose ("" is the system's default), kept
// under "vy.devices": one store for the settings, calls and voice notes.
import { create } from "zustand";
import { storeFace } from "./store";

export type DeviceKind = "audioinput" | "audiooutput" | "videoinput";
export type DeviceChoice = Record<DeviceKind, string>;
const KEY = "vy.devices";
const KINDS: DeviceKind[] = ["audioinput", "audiooutput", "videoinput"];

// One text per kind kept under `key`; "" for a kind it does not hold.
function readKept(key: string): DeviceChoice {
  const out: DeviceChoice = { audioinput: "", audiooutput: "", videoinput: "" };
  try {
    const v: unknown = JSON.parse(localStorage.getItem(key) ?? "null");
    if (v && typeof v === "object" && !Array.isArray(v)) {
      for (const k of KINDS) {
        const f = (v as Record<string, unknown>)[k];
        if (typeof f === "string") out[k] = f;
      }
    }
  } catch { /* defaults */ }
  return out;
}

export function readDeviceChoice(): DeviceChoice {
  return readKept(KEY);
}

// The chosen devices' labels, kept apart under "vy.deviceLabels": the program finds the
// voice note's microphone by its label, which a fresh page is not shown until it captures.
const LABELS_KEY = "vy.deviceLabels";
export function readDeviceLabels(): DeviceChoice {
  return readKept(LABELS_KEY);
}

interface DeviceState {
  choice: DeviceChoice; labels: DeviceChoice;
  /** `label` is the device's as listed, when the list shows it. */
  choose(kind: DeviceKind, id: string, label?: string): void;
}
export const deviceStore = create<DeviceState>((set, get) => ({
  choice: readDeviceChoice(),
  labels: readDeviceLabels(),
  choose(kind, id, label = "") {
    const value = id === "default" ? "" : id;
    const choice = { ...get().choice, [kind]: value };
    const labels = { ...get().labels, [kind]: value ? label : "" };
    set({ choice, labels });
    try {
      localStorage.setItem(KEY, JSON.stringify(choice));
      localStorage.setItem(LABELS_KEY, JSON.stringify(labels));
    } catch { /* kept for this page only */ }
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
