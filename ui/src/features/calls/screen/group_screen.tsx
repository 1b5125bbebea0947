// The group call screen: the header with the people count, the stage of a shared
// screen, the grid of participant tiles and the host's menu on other people's tiles.
import { useState } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useTranslator } from "../../../i18n/i18n";
import { ConfirmDialog } from "../../../ui/dialog";
import { Lock, MicOff, Minimize, MoreHorizontal } from "../../../ui/icons";
import { userOfIdentity, type ActiveCall } from "../store/window_store";
import { Controls, ShareBanner } from "./controls";
import { Avatar, TrackVideo, gridColumns, isolate } from "./parts";
import { callWindowStore, statusLine, useNameOf, usePhotoOf } from "./window";

interface Tile {
  key: string;
  userId: string;
  name: string;
  photo: string | null;
  own: boolean;
  video: unknown | null;
  muted: boolean;
  speaking: boolean;
}

function HostMenu({ tile, onRemove }: { tile: Tile; onRemove(tile: Tile): void }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  return (
    <Menu.Root>
      <Menu.Trigger asChild>
        <button type="button" className="call-tile-menu" aria-label={t("call.hostMenu", { name: isolate(tile.name) })}>
          <MoreHorizontal size={16} />
        </button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="call-menu" align="end" sideOffset={4}>
          <Menu.Item className="call-menu-item" disabled={tile.muted} onSelect={() => void s.mute(tile.userId, ["microphone"])}>
            {t("call.hostMute")}
          </Menu.Item>
          {tile.video != null && (
            <Menu.Item className="call-menu-item" onSelect={() => void s.mute(tile.userId, ["camera"])}>{t("call.hostCameraOff")}</Menu.Item>
          )}
          <Menu.Item className="call-menu-item call-menu-danger" onSelect={() => onRemove(tile)}>{t("call.hostRemove")}</Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function TileView({ tile, host, onRemove }: { tile: Tile; host: boolean; onRemove(tile: Tile): void }) {
  const t = useTranslator();
  const label = tile.own ? t("call.you") : tile.name;
  return (
    <div className="call-tile" data-speaking={tile.speaking ? "" : undefined} data-own={tile.own ? "" : undefined}
      role="group" aria-label={tile.speaking ? t("call.speaking", { name: isolate(label) }) : label}>
      {tile.video != null ? <TrackVideo track={tile.video} className="call-tile-video" mirror={tile.own} /> : <Avatar name={tile.name} photo={tile.photo} size="md" />}
      <div className="call-tile-foot">
        <span className="call-tile-name">{label}</span>
        {tile.muted && <MicOff size={14} aria-label={t("call.unmute")} />}
      </div>
      {host && !tile.own && <HostMenu tile={tile} onRemove={onRemove} />}
    </div>
  );
}

export function GroupScreen({ c, now, leaving = false }: { c: ActiveCall; now: number; leaving?: boolean }) {
  const t = useTranslator();
  const s = callWindowStore.getState();
  const nameOf = useNameOf();
  const photoOf = usePhotoOf();
  const me = callWindowStore((x) => x.me);
  const look = callWindowStore((x) => x.memberNames[c.call.conversation_id]?.look);
  const host = callWindowStore((x) => x.isHost()) && c.phase !== "ended";
  const [removing, setRemoving] = useState<Tile | null>(null);
  const [busy, setBusy] = useState(false);

  const ownUser = userOfIdentity(c.identity) || me?.id || "";
  const tiles: Tile[] = [
    {
      key: c.identity || "me", userId: ownUser, name: me?.display_name ?? t("call.you"), photo: photoOf(ownUser), own: true,
      video: c.camera ? c.localVideo : null, muted: c.muted, speaking: !c.muted && c.speakers.includes(c.identity),
    },
    ...c.peers.map((p) => ({
      key: p.identity, userId: userOfIdentity(p.identity), name: nameOf(userOfIdentity(p.identity)),
      photo: photoOf(userOfIdentity(p.identity)), own: false,
      video: p.video, muted: p.micMuted, speaking: c.speakers.includes(p.identity),
    })),
  ];
  const cols = gridColumns(tiles.length);
  const max = Number(c.call.max_participants ?? 0);
  const n = Math.max(Number(c.call.joined_count ?? 0), tiles.length);
  const sharer = c.phase === "live" && c.screen ? { userId: userOfIdentity(c.screen.identity), track: c.screen.track } : null;

  const confirmRemove = async () => {
    if (!removing) return;
    setBusy(true);
    await s.remove(removing.userId);
    setBusy(false);
    setRemoving(null);
  };

  return (
    <section className="call-full call-group" data-phase={c.phase} data-leaving={leaving ? "" : undefined} aria-label={t(c.call.video ? "call.groupVideo" : "call.groupVoice")}>
      <header className="call-head" data-vy-drag-region="">
        <span className="call-encrypted"><Lock size={12} />{t("call.encrypted")}</span>
        <div className="call-head-text">
          <div className="call-title">{look?.title ?? t("chat.unnamed")}</div>
          <div className="call-sub" aria-live="polite">{statusLine(t, c, now)}</div>
        </div>
        {max > 0 && (
          <span className="call-count" aria-label={t("call.peopleLabel", { n: String(n), max: String(max) })}>
            {t("call.peopleOf", { n: String(n), max: String(max) })}
          </span>
        )}
        <button type="button" className="call-btn call-btn-sm" disabled={c.phase === "ended"} aria-label={t("call.makeSmall")} onClick={() => s.setMinimized(true)}>
          <Minimize size={16} />
        </button>
      </header>
      {sharer && (
        <div className="call-share-stage">
          <TrackVideo track={sharer.track} className="call-share-video" />
          {host && (
            <button type="button" className="call-share-stop" onClick={() => void s.mute(sharer.userId, ["screen_share"])}>
              {t("call.stopShareOf", { name: isolate(nameOf(sharer.userId)) })}
            </button>
          )}
        </div>
      )}
      <div className="call-grid" data-cols={cols}>
        {tiles.map((tile) => <TileView key={tile.key} tile={tile} host={host} onRemove={setRemoving} />)}
      </div>
      <ShareBanner c={c} />
      <Controls c={c} />
      <ConfirmDialog
        open={!!removing}
        onClose={() => setRemoving(null)}
        title={t("call.removeTitle", { name: isolate(removing?.name ?? "") })}
        body={t("call.removeBody")}
        confirmLabel={t("call.removeConfirm")}
        busy={busy}
        onConfirm={() => void confirmRemove()}
      />
    </section>
  );
}
