// The stylesheet holds every theme token, shared class and animation the screens rely on.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

const root = path.resolve(import.meta.dirname, "../../src");
const css = (fs.readdirSync(root, { recursive: true }) as string[])
  .filter((f) => f.endsWith(".css"))
  .map((f) => fs.readFileSync(path.join(root, f), "utf8"))
  .join("\n");

const tokens = [
    "--a1b", "--a1f", "--a2b", "--a2f", "--a3b", "--a3f", "--a4b", "--a4f", "--a5b", "--a5f", "--act", "--act-fg",
    "--bg", "--border", "--border-strong", "--brand", "--brand-glow", "--brand-on-dark", "--brand-text", "--brand-tint",
    "--bubble", "--bubble-shadow", "--call-bg", "--call-dock", "--call-dock-edge", "--call-end", "--call-end-hover",
    "--call-go", "--call-go-hover", "--call-missed", "--call-surface", "--call-surface-hover", "--call-text",
    "--call-text-2", "--chip", "--code-attr", "--code-comment", "--code-dark-deletion", "--code-dark-keyword",
    "--code-deletion", "--code-keyword", "--code-number", "--code-string", "--code-title", "--danger", "--danger-tint",
    "--dur-1", "--dur-2", "--dur-4", "--dur-switch", "--ease-glide", "--ease-in", "--ease-in-out", "--ease-out",
    "--elevation-1", "--elevation-2", "--elevation-3", "--fade-to-end", "--fade-to-start", "--focus", "--focus-glow",
    "--font", "--fs-base", "--fs-lg", "--fs-md", "--fs-sm", "--fs-xl", "--fs-xs", "--hero-from", "--hero-text",
    "--hero-text-2", "--hero-to", "--highlight", "--hover", "--in-player", "--in-player-fg", "--inline-dir",
    "--label-origin", "--lh-base", "--lh-lg", "--lh-md", "--lh-sm", "--lh-xl", "--lh-xs", "--line", "--link",
    "--logo-fg", "--logo-from", "--logo-to", "--mark", "--mention-me", "--mention-me-ring", "--mention-me-text",
    "--motion-base", "--motion-exit", "--motion-fast", "--motion-slow", "--on-brand", "--own", "--own-bad",
    "--own-bar", "--own-code", "--own-code-text", "--own-file", "--own-file-fg", "--own-inset", "--own-inset-line",
    "--own-link", "--own-mention", "--own-mention-fg", "--own-meta", "--own-paused", "--own-player", "--own-player-fg",
    "--own-quote", "--own-quote-bar", "--own-text", "--own-track", "--own-warn", "--radius-bubble", "--radius-card",
    "--radius-full", "--radius-lg", "--radius-md", "--radius-pane", "--radius-row", "--radius-sm", "--radius-xl",
    "--scrim", "--scrim-soft", "--selected", "--shadow-1", "--shadow-2", "--side", "--side-search", "--side-selected",
    "--side-w", "--soft", "--space-1", "--space-8", "--spring-gentle", "--spring-pop", "--spring-snappy", "--success",
    "--success-text", "--success-tint", "--surface", "--surface-2", "--surface-3", "--tb", "--text", "--text-2",
    "--text-3", "--typing", "--wall", "--wall-dark-img", "--wall-img", "--warning", "--warning-tint",
];
const classes = [
    "alert", "alert-danger", "alert-info", "alert-ref", "alert-title", "alert-warning", "av", "av-lg", "av-photo",
    "av-saved", "av-sm", "av-xs", "b6", "badge", "badge-muted", "btn", "btn-danger", "btn-ghost", "btn-lg",
    "btn-primary", "btn-quiet", "btn-secondary", "btn-sm", "busy-dot", "caption", "caption-btn", "caption-close",
    "card", "dlg", "dlg-body", "dlg-foot", "dlg-head", "dlg-narrow", "dlg-title", "dlg-wide",
    "ell", "field", "field-error", "field-hint", "field-label", "flip", "grow", "ib", "input", "kbd", "ltr-value",
    "menu-item", "menu-popup", "menu-positioner", "muted", "pres", "scrim", "seg", "skel", "skel-av", "skel-l1",
    "skel-l2", "skel-lines", "skel-row", "sw", "sw-knob", "tag", "tile", "tip", "tip-key", "tip-positioner",
    "titlebar", "titlebar-name", "toast", "toasts", "visually-hidden", "vy-mark",
];
const keyframes = [
    "vy-pulse", "spin", "vy-leave", "vy-drop", "vy-slide-up", "vy-pop", "vy-bounce", "vy-menu-item", "rec-pulse",
    "skel", "vy-grow", "vy-shrink", "vy-toast-in", "vy-fade-out", "vy-panel-in", "vy-panel-out", "vy-rise",
    "vy-hl-pulse", "vy-fade-in", "vy-from-end", "rb-glow", "vy-roll", "vy-tpanel-in", "vy-call-drop", "vy-call-in",
    "vy-call-pulse", "vy-panel-in-v2", "vy-panel-out-v2", "vy-tpanel-in-v2", "vy-call-pulse-v2", "mo-fade-in",
    "mo-fade-out", "mo-pop-in", "mo-panel-card-in", "mo-panel-card-out", "mo-bar-drop", "mo-rise-6", "mo-dot",
    "mo-bar-rise", "mo-icon-in", "mo-ring", "mo-toast-in", "mo-shimmer", "mo-bob", "mo-sheen", "mo-rec", "mo-roll",
    "mo-np-drop",
];

describe("stylesheet", () => {
  it("defines each theme token", () => {
    expect(tokens.filter((t) => !new RegExp(`${t}\\s*:`).test(css))).toEqual([]);
  });

  it("styles each shared class", () => {
    expect(classes.filter((c) => !new RegExp(`\\.${c}(?![\\w-])`).test(css))).toEqual([]);
  });

  it("has the 48 animations", () => {
    expect(keyframes.filter((k) => !new RegExp(`@keyframes\\s+${k}\\s*\\{`).test(css))).toEqual([]);
  });

  it("uses no colour or size that no token defines (an undefined one without a fallback is no colour at all)", () => {
    const defined = new Set([...css.matchAll(/(--[\w-]+)\s*:/g)].map((m) => m[1]));
    const bare = [...css.matchAll(/var\((--[\w-]+)\s*\)/g)].map((m) => m[1]);
    expect([...new Set(bare.filter((v) => !defined.has(v)))]).toEqual([]);
  });

  it("keeps the page mirrorable: no physical left or right margin, padding or border", () => {
    expect(css.match(/(?:margin|padding|border)-(?:left|right)\s*:/g) ?? []).toEqual([]);
  });
});
