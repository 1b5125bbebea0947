// Adds, changes and removes the photo of the own account, a chat or a space.
import { useState } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { photoApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import { currentLang, errorKey, translate, useTranslator } from "../../i18n/i18n";
import { toastState } from "../toast";
import { Camera, Trash2 } from "../../ui/icons";

export type PhotoKind = "me" | "chat" | "space";

/** The busy flag and the two actions of one control. */
export function usePhotoActions(kind: PhotoKind, id: string) {
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (e) {
      toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e))));
    } finally {
      setBusy(false);
    }
  };
  const change = () => run(async () => {
    const picked = await photoApi.pick() as { token: string } | null;
    if (!picked) return;
    try {
      await photoApi.set(kind, id, picked.token);
    } catch (e) {
      void photoApi.discard(picked.token).catch(() => undefined);
      throw e;
    }
  });
  const remove = () => run(async () => { await photoApi.remove(kind, id); });
  return { busy, change, remove };
}

export function PhotoPicker({ kind, id, hasPhoto, className = "p-act" }: { kind: PhotoKind; id: string; hasPhoto: boolean; className?: string }) {
  const t = useTranslator();
  const { busy, change, remove } = usePhotoActions(kind, id);
  if (!hasPhoto) {
    return (
      <button type="button" className={className} disabled={busy} aria-busy={busy || undefined} onClick={() => { void change(); }}>
        <Camera size={16} /> <span>{t(busy ? "photo.uploading" : "photo.add")}</span>
      </button>
    );
  }
  return (
    <Menu.Root>
      <Menu.Trigger asChild>
        <button type="button" className={className} disabled={busy} aria-busy={busy || undefined}>
          <Camera size={16} /> <span>{t(busy ? "photo.uploading" : "photo.photo")}</span>
        </button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu-popup" aria-label={t("photo.photo")} side="bottom" align="center" sideOffset={6}>
          <Menu.Item className="menu-item" onSelect={() => { void change(); }}><Camera size={16} /> {t("photo.change")}</Menu.Item>
          <Menu.Item className="menu-item menu-danger" onSelect={() => { void remove(); }}><Trash2 size={16} /> {t("photo.remove")}</Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
