import { Suspense, useEffect, useLayoutEffect, useState } from "react";
import { generalApi } from "../ipc/api";
import { currentWindow, listen } from "../ipc/bridge";
import type { AuthState } from "../ipc/types";
import { authState } from "../features/auth";
import { chatState } from "../features/chat";
import { threadState } from "../features/threads";
import { clearDraftCaches, composerState, forgetUnsentVoice } from "../features/composer";
import { resetPeopleLookup } from "../features/people";
import { updaterState } from "../features/updater";
import { CaptionButtons, TitleBar, frameKind } from "../ui/frame";
import { BootScreen } from "./boot_screen";
import { lazyScreen } from "../ui/lazy";
import { ToastView, toastState } from "../features/toast";
import { currentLang, translate } from "../i18n/i18n";
import { FieldMenu } from "./field_menu";
import { askChatSnapshot, dropChatFeed, openChatFeed } from "./chat_feed";
import { loadAuthScreens } from "./screens";

// The first screen after the boot card is one of these; each loads on its own, and the
// boot card stays until it has.
const loadShell = () => import("./main_shell");
const loadAuth = loadAuthScreens;
const MainShell = lazyScreen(loadShell, "MainShell");
const SignInRouter = lazyScreen(loadAuth, "SignInRouter");
const SecondFactorScreen = lazyScreen(loadAuth, "SecondFactorScreen");
const NewPasswordScreen = lazyScreen(loadAuth, "NewPasswordScreen");

interface Loadable { loaded(): boolean; preload(): Promise<void> }
const screenOf: Record<AuthState["kind"], Loadable> = {
  signed_in: MainShell, signed_out: SignInRouter, needs_code: SecondFactorScreen, must_change_password: NewPasswordScreen,
};

// True once the screen's chunk is there; the boot card stays meanwhile. A screen that
// suspended instead would have its first drawing held back by React's throttle of a
// fallback just shown, a third of a second after the boot card.
function useScreenReady(screen: Loadable | null): boolean {
  const [failed, setFailed] = useState<Loadable | null>(null);
  const [, setArrived] = useState(0);
  const ready = !screen || screen.loaded() || failed === screen;
  useEffect(() => {
    // Drawn without it: it may have arrived since, and the drawing then comes again.
    if (!screen || ready) return;
    let gone = false;
    // A chunk that cannot load is left to the screen itself, whose error then shows.
    screen.preload().then(() => { if (!gone) setArrived((n) => n + 1); }, () => { if (!gone) setFailed(() => screen); });
    return () => { gone = true; };
  }, [screen, ready]);
  return ready;
}

function AuthRouter() {
  const phase = authState.use((s) => s.phase);
  const screen = phase.kind === "ready" ? screenOf[phase.auth.kind] : null;
  const ready = useScreenReady(screen);
  if (phase.kind !== "ready" || !ready) return <BootScreen />;
  const auth = phase.auth;
  switch (auth.kind) {
    case "signed_in": return <MainShell key={auth.me.id} me={auth.me} />;
    case "signed_out": return <SignInRouter reason={auth.reason ?? null} byAnotherDevice={auth.by_another_device === true} />;
    case "needs_code": return <SecondFactorScreen />;
    case "must_change_password": return <NewPasswordScreen me={auth.me} needsCurrent={auth.needs_current} />;
  }
}

// Subscribed to auth changes before the restore starts: a change during it (a sign-out)
// is kept and applied after the restore's answer, which it is newer than. Returns the stop.
function startBoot(): () => void {
  let gone = false;
  let off: (() => void) | null = null;
  let duringBoot: AuthState | null = null;
  const boot = () => authState.now().boot().then(() => {
    if (!gone && duringBoot) authState.now().apply(duringBoot);
    duringBoot = null;
    const phase = authState.now().phase;
    if (!gone && phase.kind === "ready" && phase.auth.kind === "signed_in") askChatSnapshot();
    else dropChatFeed();
  });
  openChatFeed();
  listen("vy://auth", (payload) => {
    if (authState.now().phase.kind === "booting") { duringBoot = payload as AuthState; return; }
    authState.now().apply(payload as AuthState);
  }).then((u) => { if (gone) u(); else off = u; }, () => undefined).finally(() => { if (!gone) void boot(); });
  return () => { gone = true; off?.(); };
}

let early: (() => void) | null = null;

/** Starts the restore before the first drawing, which it would otherwise wait for; the
 *  first AppRoot takes it over. */
export function startBootEarly(): void {
  early ??= startBoot();
}

export function AppRoot() {
  const signedIn = authState.use((s) => s.phase.kind === "ready" && s.phase.auth.kind === "signed_in");

  useEffect(() => {
    // After the first drawing, which its parsing would otherwise hold back. The sign-in
    // screens (and the dialogs' primitives they bring) load when the restore asks for
    // them, or once the chat list stands: a signed-in start does not parse them first.
    MainShell.preload().catch(() => undefined);
    const stopBoot = early ?? startBoot();
    early = null;
    generalApi.windowReady().catch(() => {
      try { Promise.resolve(currentWindow()?.show()).catch(() => undefined); } catch { /* nothing to show */ }
    });
    const stopUpdater = updaterState.now().start();
    return () => {
      stopBoot();
      stopUpdater();
    };
  }, []);

  // Before the first paint: set after it, the title bar was drawn a second time in its place.
  useLayoutEffect(() => {
    const kind = frameKind();
    if (kind) document.documentElement.setAttribute("data-frame", kind);
    return () => document.documentElement.removeAttribute("data-frame");
  }, []);

  useEffect(() => authState.follow((s, prev) => {
    if (s.eraseFailed && s.eraseFailed !== prev.eraseFailed) {
      toastState.now().show("error", translate(currentLang(), "e2e.eraseFailed"));
    }
  }), []);

  useEffect(() => {
    if (signedIn) return;
    dropChatFeed();
    chatState.now().reset();
    threadState.now().reset();
    clearDraftCaches();
    forgetUnsentVoice();
    resetPeopleLookup();
    composerState.now().reset();
  }, [signedIn]);

  return (
    <>
      <TitleBar />
      <Suspense fallback={<BootScreen />}>
        <AuthRouter />
      </Suspense>
      <ToastView />
      <CaptionButtons />
      <FieldMenu />
    </>
  );
}
