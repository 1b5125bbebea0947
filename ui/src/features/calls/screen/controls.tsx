// The call's controls (microphone, camera, screen, devices, hang up), the device
// picker and the share banner.
import { useEffect, useState } from "react";
import { useTranslator, type Key } from "../../../i18n/i18n";
import { AppWindow, Mic, MicOff, PhoneOff, Settings, Video, VideoOff } from "../../../ui/icons";
import { Dialog } from "../../../ui/dialog";
import { deviceStore, type DeviceKind } from "../../../ui/devices";
import type { ActiveCall } from "../store/window_store";
import { callWindowStore, nameOfIdentity, useNameOf } from "./window";
import { isolate } from "./parts";

type Lists = Record<DeviceKind, MediaDeviceInfo[]>;
const NO_LISTS: Lists = { audioinput: [], videoinput: [], audiooutput: [] };

export function DevicePicker({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useTranslator();
  const [lists, setLists] = useState<Lists>(NO_LISTS);
  const [active, setActive] = useState<Record<DeviceKind, string>>({ audioinput: "", videoinput: "", audiooutput: "" });
  useEffect(() => {
    if (!open) return;
    const engine = callWindowStore.getState().engine();
    setActive(engine.activeDevices());
    let gone = false;
    engine.devices().then((l) => { if (!gone) setLists(l as Lists); }).catch(() => { if (!gone) setLists(NO_LISTS); });
    return () => { gone = true; };
  }, [open]);
  const engine = callWindowStore.getState().engine();
  const groups: [DeviceKind, Key][] = [["audioinput", "call.microphone"], ["videoinput", "call.camera"]];
  if (engine.canPickSpeaker()) groups.push(["audiooutput", "call.speaker"]);
  const pick = (kind: DeviceKind, id: string) => {
    setActive({ ...active, [kind]: id });
    deviceStore.getState().choose(kind, id, lists[kind].find((d) => d.deviceId === id)?.label ?? "");
    void engine.useDevice(kind, id).catch(() => undefined);
  };
  return (
    <Dialog open={open} onClose={onClose} title={t("call.devices")}>
      <div className="call-devices">
        {groups.filter(([kind]) => lists[kind].length > 0).map(([kind, label]) => (
          <div key={kind} className="call-device-group" role="radiogroup" aria-label={t(label)}>
            <div className="call-device-head">{t(label)}</div>
            {lists[kind].map((d) => {
              const chosen = d.deviceId === (active[kind] || "default");
              return (
                <button key={d.deviceId} type="button" role="radio" aria-checked={chosen} className="call-device" onClick={() => pick(kind, d.deviceId)}>
                  {d.deviceId === "default" || !d.label ? t("call.systemDefault") : d.label}
                </button>
              );
            })}
          </div>
        ))}
      </div>
    </Dialog>
  );
}

export function Controls({ c, small }: { c: ActiveCall; small?: boolean }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  const videoOk = callWindowStore((x) => x.videoEnabled);
  const [picker, setPicker] = useState(false);
  const ended = c.phase === "ended";
  const size = small ? 16 : 20;
  const btn = small ? "call-btn call-btn-sm" : "call-btn";
  const mic = (
    <button type="button" className={btn} disabled={ended} aria-pressed={c.muted} aria-keyshortcuts="Control+Shift+M"
      aria-label={t(c.muted ? "call.unmute" : "call.mute")} onClick={() => s.toggleMute()}>
      {c.muted ? <MicOff size={size} /> : <Mic size={size} />}
    </button>
  );
  const hangUp = (
    <button type="button" className={`${btn} call-btn-end`} disabled={ended} aria-label={t(c.call.group ? "call.leave" : "call.hangUp")} onClick={() => void s.hangUp()}>
      <PhoneOff size={size} />
    </button>
  );
  if (small) return <>{mic}{hangUp}</>;
  const withVideo = c.call.video || videoOk;
  const canShare = withVideo && c.phase === "live" && s.engine().canShareScreen();
  return (
    <div className="call-controls">
      {mic}
      {withVideo && (
        <button type="button" className={btn} disabled={ended} aria-pressed={c.camera} aria-keyshortcuts="Control+Shift+V"
          aria-label={t(c.camera ? "call.cameraOff" : "call.cameraOn")} onClick={() => s.toggleCamera()}>
          {c.camera ? <Video size={size} /> : <VideoOff size={size} />}
        </button>
      )}
      {canShare && (
        <button type="button" className={btn} disabled={ended || (!c.sharing && !!c.screen)} aria-pressed={c.sharing}
          aria-label={t(c.sharing ? "call.stopSharing" : "call.shareScreen")} onClick={() => void s.toggleScreen()}>
          <AppWindow size={size} />
        </button>
      )}
      <button type="button" className={btn} disabled={ended} aria-label={t("call.devices")} aria-haspopup="dialog" onClick={() => setPicker(true)}>
        <Settings size={size} />
      </button>
      {hangUp}
      <DevicePicker open={picker} onClose={() => setPicker(false)} />
    </div>
  );
}

export function ShareBanner({ c }: { c: ActiveCall }) {
  const t = useTranslator();
  const nameOf = useNameOf();
  if (c.phase !== "live" || (!c.sharing && !c.screen)) return null;
  if (c.sharing)
    return (
      <div className="call-share-banner" role="status">
        <span>{t("call.youShare")}</span>
        <button type="button" className="call-share-stop" onClick={() => void callWindowStore.getState().toggleScreen()}>{t("call.stopSharing")}</button>
      </div>
    );
  return (
    <div className="call-share-banner" role="status">
      <span>{t("call.theyShare", { name: isolate(nameOfIdentity(nameOf, c.screen!.identity)) })}</span>
    </div>
  );
}
