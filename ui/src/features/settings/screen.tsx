// The settings screen: a navigation column and one page at a time. The stickers page
// comes with its feature; a page not here yet opens the profile.
import { useEffect, useState } from "react";
import { accountApi } from "../../ipc/api";
import type { Me } from "../../ipc/types";
import { useTranslator, type Key } from "../../i18n/i18n";
import { authState } from "../auth";
import { Bell, Folder, Keyboard, Mic, LogOut, Palette, Settings, Shield, ShieldCheck, Smile, User, UserMinus, UserRound, ArrowLeft } from "../../ui/icons";
import { isDialogOpen } from "../../ui/keys";
import { ConfirmDialog } from "../../ui/dialog";
import { AccountPage } from "./account";
import { AppearancePage } from "./appearance";
import { BlockedPage } from "./blocked";
import { DevicesPage } from "./devices";
import { ProfilePage } from "./profile";
import { GeneralPage } from "./general";
import { NotificationsPage } from "./notifications";
import { PrivacyPage } from "./privacy";
import { SecurityPage } from "./security";
import { ShortcutsPage } from "./shortcuts";
import { FoldersPage } from "../organise";
import { StickerStudioPage } from "../stickers";
import "./settings.css";

export type PageId = "profile" | "appearance" | "general" | "folders" | "stickers" | "devices" | "security" | "privacy"
  | "account" | "blocked" | "notifications" | "shortcuts";

export const settingsPages: { id: PageId; title: Key; icon: typeof Bell }[] = [
  { id: "profile", title: "settings.profile", icon: User },
  { id: "appearance", title: "settings.appearance", icon: Palette },
  { id: "general", title: "settings.general", icon: Settings },
  { id: "folders", title: "settings.folders", icon: Folder },
  { id: "stickers", title: "settings.stickers", icon: Smile },
  { id: "devices", title: "settings.devices", icon: Mic },
  { id: "security", title: "settings.security", icon: ShieldCheck },
  { id: "privacy", title: "privacy.title", icon: Shield },
  { id: "account", title: "settings.account", icon: UserRound },
  { id: "blocked", title: "blocked.title", icon: UserMinus },
  { id: "notifications", title: "settings.notifications", icon: Bell },
  { id: "shortcuts", title: "settings.shortcuts", icon: Keyboard },
];

/** An unknown page opens the profile. */
export function pageOf(id: string): PageId {
  return settingsPages.some((p) => p.id === id) ? (id as PageId) : "profile";
}

export function SettingsScreen({ me, initialPage, onBack }: { me: Me; initialPage: string; onBack(): void }) {
  const t = useTranslator();
  const [page, setPage] = useState<PageId>(() => pageOf(initialPage));
  const [info, setInfo] = useState<{ version: string; platform: string } | null>(null);
  const [confirmOut, setConfirmOut] = useState(false);
  const [signingOut, setSigningOut] = useState(false);

  useEffect(() => { setPage(pageOf(initialPage)); }, [initialPage]);
  useEffect(() => {
    let gone = false;
    accountApi.appInfo().then((i) => { if (!gone) setInfo(i as { version: string; platform: string }); }).catch(() => undefined);
    return () => { gone = true; };
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || isDialogOpen() || confirmOut) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"], [role="menu"]')) return;
      e.preventDefault();
      onBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onBack, confirmOut]);

  const current = settingsPages.find((p) => p.id === page)!;
  const os = info?.platform === "linux" ? "Linux" : info?.platform ?? "";
  return (
    <div className="settings st-screen">
      <nav className="st-nav" aria-label={t("settings.title")}>
        <div className="st-nav-head">
          <button type="button" className="ib" aria-label={t("settings.backLabel")} onClick={onBack}><ArrowLeft size={20} /></button>
          <h1 className="st-title">{t("settings.title")}</h1>
        </div>
        <ul className="st-pages">
          {settingsPages.map((p) => {
            const I = p.icon;
            return (
              <li key={p.id}>
                <button type="button" className="st-page" aria-current={p.id === page ? "page" : undefined} onClick={() => setPage(p.id)}>
                  <I size={18} /> <span>{t(p.title)}</span>
                </button>
              </li>
            );
          })}
        </ul>
        <div className="st-nav-foot">
          <button type="button" className="st-page st-signout" disabled={signingOut} onClick={() => setConfirmOut(true)}>
            <LogOut size={18} /> <span>{t(signingOut ? "shell.signingOut" : "shell.signOut")}</span>
          </button>
          {info && <div className="st-note st-foot" dir="auto">{t("settings.foot", { version: info.version, os })}</div>}
        </div>
      </nav>
      <main className={page === "shortcuts" ? "st-body st-body-wide" : "st-body"} aria-labelledby="st-page-title">
        <h2 className="st-page-title" id="st-page-title">{t(current.title)}</h2>
        {page === "profile" && <ProfilePage me={me} />}
        {page === "blocked" && <BlockedPage />}
        {page === "devices" && <DevicesPage />}
        {page === "general" && <GeneralPage version={info?.version ?? null} />}
        {page === "notifications" && <NotificationsPage />}
        {page === "privacy" && <PrivacyPage me={me} />}
        {page === "security" && <SecurityPage me={me} />}
        {page === "appearance" && <AppearancePage />}
        {page === "account" && <AccountPage />}
        {page === "shortcuts" && <ShortcutsPage />}
        {page === "folders" && <FoldersPage />}
        {page === "stickers" && <StickerStudioPage me={me.id} />}
      </main>
      <ConfirmDialog open={confirmOut} onClose={() => { if (!signingOut) setConfirmOut(false); }} title={t("signOut.title")}
        body={t("signOut.body")} confirmLabel={t(signingOut ? "shell.signingOut" : "shell.signOut")} busy={signingOut}
        onConfirm={() => {
          setSigningOut(true);
          void authState.now().signOut(false).finally(() => setSigningOut(false));
        }} />
    </div>
  );
}
