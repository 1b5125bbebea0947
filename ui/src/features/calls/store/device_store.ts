// The microphone, speaker and camera chosen in the settings, kept under "vy.devices";
// the empty text means the system default.
import { create } from "zustand";
import { storeFace } from "../../../ui/store";

export type DeviceKind = "audioinput" | "audiooutput" | "videoinput";
export type DeviceChoice = Record<DeviceKind, string>;

const KEY = "vy.devices";
const none: DeviceChoice = { audioinput: "", audiooutput: "", videoinput: "" };

export function readDeviceChoice(): DeviceChoice {
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "null") as Partial<DeviceChoice> | null;
    if (!v || typeof v !== "object") return { ...none };
    const pick = (k: DeviceKind) => (typeof v[k] === "string" ? v[k]! : "");
    return { audioinput: pick("audioinput"), audiooutput: pick("audiooutput"), videoinput: pick("videoinput") };
  } catch {
    return { ...none };
  }
}

export const deviceStore = create<{ choice: DeviceChoice; choose(kind: DeviceKind, id: string): void }>((set, get) => ({
  choice: readDeviceChoice(),
  choose(kind, id) {
    const choice = { ...get().choice, [kind]: id === "default" ? "" : id };
    try { localStorage.setItem(KEY, JSON.stringify(choice)); } catch { /* kept for this window */ }
    set({ choice });
  },
}));

/** Whether the web view can send audio to an output other than the system's. */
export const canChooseOutput = () =>
  typeof HTMLMediaElement !== "undefined" && typeof (HTMLMediaElement.prototype as { setSinkId?: unknown }).setSinkId === "function";
export const callDeviceState = storeFace(deviceStore);
