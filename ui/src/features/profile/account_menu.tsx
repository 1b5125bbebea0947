// The account menu of the chat list: who is signed in, the custom status, and the way
// into the profile and the settings.
import { Suspense, useState } from "react";
import * as Menu from "../../ui/menu";
import type { Me } from "../../ipc/types";
import { fileUrl } from "../../ipc/helpers";
import { errorCode } from "../../ipc/invoke";
import { currentLang, errorKey, translate, useTranslator } from "../../i18n/i18n";
import { avatarTone, initials } from "../../ui/format";
import { useClockUntil } from "../../ui/clock";
import { Settings, Smile, User, X } from "../../ui/icons";
import { toastState } from "../toast";
import { activeStatus, statusChangeAt } from "./status";
import { lazyScreen } from "../../ui/lazy";
import { StatusLine, clearStatus } from "./status_view";

// The editor is not part of the chat list's first drawing: it comes when the menu opens.
const StatusEditor = lazyScreen(() => import("./status_editor"), "StatusEditor");

function OwnAvatar({ me, size }: { me: Me; size?: string }) {
  const cls = ["av", size, me.photo ? "av-photo" : null].filter(Boolean).join(" ");
  return (
    <span className={cls} data-tone={avatarTone(me.id)} aria-hidden="true">
      {me.photo ? <img src={fileUrl("g", me.photo.id)} alt="" /> : initials(me.display_name)}
    </span>
  );
}

export function AccountMenu({ me, onSettings }: { me: Me; onSettings(page: "profile" | "general"): void }) {
  const t = useTranslator();
  const now = useClockUntil((t) => statusChangeAt(me.custom_status, t));
  const [editing, setEditing] = useState(false);
  // Mounted from its first opening on, so that it closes as a dialog does.
  const [asked, setAsked] = useState(false);
  const active = activeStatus(me.custom_status, now);
  const clear = () => {
    clearStatus().catch((e) => toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e)))));
  };
  return (
    <>
      <Menu.Root onOpenChange={(open) => { if (open) StatusEditor.preload().catch(() => undefined); }}>
        <Menu.Trigger asChild>
          <button type="button" className="ib acct-btn" aria-label={t("settings.account")} data-testid="account-menu">
            <OwnAvatar me={me} size="av-sm" />
          </button>
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content className="menu-popup acct-menu" aria-label={t("settings.account")} side="bottom" align="start" sideOffset={6}>
            <div className="acct-card">
              <OwnAvatar me={me} />
              <span className="acct-card-text">
                <span className="acct-card-name ell"><bdi>{me.display_name}</bdi></span>
                {active ? <StatusLine person={me} className="acct-card-sub ell" />
                  : <span className="acct-card-sub ell muted" dir="ltr">@{me.username}</span>}
              </span>
            </div>
            <Menu.Separator className="menu-sep" />
            <Menu.Item className="menu-item" onSelect={() => { setAsked(true); setEditing(true); }}>
              <Smile size={16} /> {t(active ? "status.change" : "status.set")}
            </Menu.Item>
            {active && (
              <Menu.Item className="menu-item" onSelect={clear}><X size={16} /> {t("status.clear")}</Menu.Item>
            )}
            <Menu.Separator className="menu-sep" />
            <Menu.Item className="menu-item" onSelect={() => onSettings("profile")}><User size={16} /> {t("settings.profile")}</Menu.Item>
            <Menu.Item className="menu-item" onSelect={() => onSettings("general")}><Settings size={16} /> {t("settings.title")}</Menu.Item>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      {asked && (
        <Suspense fallback={null}><StatusEditor me={me} open={editing} onClose={() => setEditing(false)} /></Suspense>
      )}
    </>
  );
}
