import { afterEach, describe, expect, it, vi } from "vitest";
import { flipList } from "../../src/ui/motion";
import { applyLook, applyTheme, DEFAULT_LOOK, syncWindowBackground } from "../../src/theme/look";
import { trackQuietFocus } from "../../src/app/chrome/guards";
import { AuthStore } from "../../src/features/auth/store/auth_store";
import { LanguageStore } from "../../src/i18n/i18n";

function fakeShell(answer: (command: string, args: unknown) => Promise<unknown>) {
  const calls: { command: string; args: unknown }[] = [];
  window.__VY__ = {
    invoke: (command, args) => { calls.push({ command, args }); return answer(command, args); },
    listen: async () => 1,
    unlisten: async () => null,
  };
  return calls;
}

function media(matches: Record<string, boolean>) {
  window.matchMedia = ((q: string) => ({ matches: !!matches[q], addEventListener: () => undefined, removeEventListener: () => undefined })) as never;
}

afterEach(() => { delete window.__VY__; vi.restoreAllMocks(); });

describe("flipList", () => {
  function list(order: string[]) {
    const box = document.createElement("div");
    order.forEach((k, i) => {
      const el = document.createElement("div");
      el.setAttribute("data-flip", k);
      el.getBoundingClientRect = () => ({ top: i * 10 }) as DOMRect;
      box.appendChild(el);
    });
    return box;
  }
  const keys = (n: number) => Array.from({ length: n }, (_v, i) => `k${i}`);

  it.each([
    ["one element swapped for a new one", (k: string[]) => [k[1], k[0], ...k.slice(2, 9), "new"], true],
    ["two swapped for new ones", (k: string[]) => [k[1], k[0], ...k.slice(2, 8), "n1", "n2"], false],
    ["a list that only shrank", (k: string[]) => [...k.slice(1)], true],
  ] as const)("%s", (_n, next, animates) => {
    document.documentElement.setAttribute("data-motion", "full");
    const animate = vi.fn(() => ({}) as Animation);
    Element.prototype.animate = animate as never;
    const before = flipList(list(keys(10)), new Map());
    expect(animate).not.toHaveBeenCalled();
    flipList(list(next(keys(10))), before);
    expect(animate.mock.calls.length > 0).toBe(animates);
  });

  it("reduced motion never animates", () => {
    document.documentElement.setAttribute("data-motion", "reduced");
    const animate = vi.fn();
    Element.prototype.animate = animate as never;
    flipList(list(["b", "a"]), flipList(list(["a", "b"]), new Map()));
    expect(animate).not.toHaveBeenCalled();
  });
});

describe("window background and look", () => {
  it("sends the surface colour once, and again after a failure", async () => {
    let fail = true;
    const calls = fakeShell(async () => { if (fail) throw "no window"; return null; });
    vi.spyOn(window, "getComputedStyle").mockReturnValue({ backgroundColor: "rgb(19, 19, 19)" } as CSSStyleDeclaration);
    syncWindowBackground();
    await Promise.resolve(); await Promise.resolve();
    fail = false;
    syncWindowBackground();
    syncWindowBackground();
    const sent = calls.filter((c) => c.command === "plugin:window|set_background_color");
    expect(sent).toHaveLength(2);
    expect(sent[1].args).toEqual({ color: [19, 19, 19, 255] });
  });

  it("follows the system where the settings say system", () => {
    media({ "(prefers-color-scheme: dark)": true, "(prefers-contrast: more)": true, "(prefers-reduced-motion: reduce)": true });
    applyTheme("system");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    applyTheme("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    applyLook(DEFAULT_LOOK);
    const root = document.documentElement;
    expect([root.getAttribute("data-contrast"), root.getAttribute("data-motion"), root.style.getPropertyValue("--zoom")]).toEqual(["more", "reduced", "1"]);
    applyLook({ ...DEFAULT_LOOK, contrast: "normal", motion: "full" });
    expect([root.getAttribute("data-contrast"), root.getAttribute("data-motion")]).toEqual([null, "full"]);
  });

  it("sets the web view zoom only when the size changes", () => {
    const calls = fakeShell(async () => null);
    applyLook({ ...DEFAULT_LOOK, size: 1.12 });
    applyLook({ ...DEFAULT_LOOK, size: 1.12 });
    applyLook({ ...DEFAULT_LOOK, size: 1 });
    expect(calls.filter((c) => c.command === "plugin:webview|set_webview_zoom").map((c) => c.args)).toEqual([{ value: 1.12 }, { value: 1 }]);
  });
});

describe("quiet focus", () => {
  it("marks focus that came from a pointer, never from the keyboard", () => {
    trackQuietFocus();
    document.body.innerHTML = `<button id="a">a</button><button id="b">b</button>`;
    const a = document.getElementById("a")!, b = document.getElementById("b")!;
    a.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    a.focus();
    expect(a.hasAttribute("data-quiet-focus")).toBe(true);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    expect(a.hasAttribute("data-quiet-focus")).toBe(false);
    b.focus();
    expect(b.hasAttribute("data-quiet-focus")).toBe(false);
  });
});

describe("AuthStore boot", () => {
  it("a restored account's language becomes the interface language before the state applies", async () => {
    LanguageStore.getState().setLang("en");
    fakeShell(async (c) => (c === "auth_restore" ? { kind: "signed_in", me: { id: "u", locale: "ar" } } : null));
    await AuthStore.getState().boot();
    expect(LanguageStore.getState().lang).toBe("ar");
    expect(AuthStore.getState().phase).toMatchObject({ kind: "ready", auth: { kind: "signed_in" } });
    LanguageStore.getState().setLang("en");
  });

  it.each([
    [{ code: "network.offline", request_id: null }, "network.offline"],
    ["a text from the shell", "client.ipc"],
  ])("a failed restore keeps its code: %j", async (rejection, code) => {
    fakeShell(async () => { throw rejection; });
    await AuthStore.getState().boot();
    expect(AuthStore.getState().phase).toEqual({ kind: "restore_failed", code });
  });

  it("sign-out that fails still leads to the signed-out state", async () => {
    fakeShell(async () => { throw { code: "network.offline" }; });
    await AuthStore.getState().signOut();
    expect(AuthStore.getState().phase).toEqual({ kind: "ready", auth: { kind: "signed_out", reason: null } });
  });
});
