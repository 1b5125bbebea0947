// The settings pages in chromium, in English and Arabic, and sign-out from them.
// Screenshots also go to build/artifacts/ beside the program's.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const artifacts = path.resolve(here, "../../../build/artifacts");
fs.mkdirSync(artifacts, { recursive: true });

const ME = {
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: "en", role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
};
const NOTIFY = { desktop: true, mode: "all", sound: true, show: "nothing", paused_until: null, quiet: true, quiet_from: 1320, quiet_to: 480 };
const script = {
  auth_restore: { result: { kind: "signed_in", me: ME } },
  app_info: { result: { version: "0.5.0", platform: "linux" } },
  general_prefs: { result: { open_at_login: true, start_hidden: false, tray: true } },
  notify_prefs: { result: NOTIFY },
  update_check: { result: { current: "0.5.0", version: null, critical: false, below: false } },
  security_sessions: { result: [
    { id: "s1", device: { name: "Office laptop", platform: "linux", app_version: "0.5.0" }, auth_method: "password", created_at: "2026-01-01T08:00:00Z", last_used_at: "2026-06-01T08:00:00Z", current: true },
    { id: "s2", device: { name: "Home desktop", platform: "windows", app_version: "0.4.2" }, auth_method: "password", created_at: "2026-01-01T08:00:00Z", last_used_at: "2026-05-20T19:30:00Z", current: false },
  ] },
  my_invites: { result: { left: 3, frozen: false, codes: [{ code: "VY-7K2P-Q9", created_at: "2026-05-01T10:00:00Z", used_at: null, used_by: null }] } },
  auth_sign_out: { result: { kind: "signed_out", reason: null } },
};
const PAGES = [
  ["general", "General", "عام"], ["notifications", "Notifications", "الإشعارات"], ["privacy", "Privacy", "الخصوصية"],
  ["security", "Security", "الأمان"], ["appearance", "Appearance", "المظهر"], ["account", "Account", "الحساب"],
  ["shortcuts", "Keyboard shortcuts", "اختصارات لوحة المفاتيح"],
];
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const shotTo = async (page, name) => {
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};

async function openSettings(page) {
  await page.locator("aside.side").waitFor();
  await page.keyboard.press("Control+Comma");
  await page.locator(".st-screen").waitFor();
}

export const settingsCases = [
  {
    name: "settings pages in English, with the general page saving optimistically",
    script,
    async run(page, { shot }) {
      await openSettings(page);
      // The profile page is not here yet: General opens.
      await page.getByRole("heading", { name: "General", level: 2 }).waitFor();
      await page.getByText("Velko 0.5.0 · Linux").waitFor();
      for (const [id, en] of PAGES) {
        await page.locator(".st-nav").getByRole("button", { name: en, exact: true }).click();
        await page.getByRole("heading", { name: en, level: 2 }).waitFor();
        if (id === "general") await page.getByRole("switch", { name: "Show the app in the system tray" }).waitFor();
        if (id === "security") await page.getByText("Home desktop").waitFor();
        await shot(`settings-${id}-en`);
        await shotTo(page, `settings-${id}-en`);
      }
      await page.locator(".st-nav").getByRole("button", { name: "General", exact: true }).click();
      const tray = page.getByRole("switch", { name: "Show the app in the system tray" });
      await tray.click();
      assert.equal(await tray.getAttribute("aria-checked"), "false");
      await page.getByText("With no tray icon, closing the window quits the app and notifications stop.").waitFor();
      assert.deepEqual((await argsOf(page, "set_general_prefs")).at(-1), { prefs: { open_at_login: true, start_hidden: false, tray: false } });
      // A refused save brings the previous copy back.
      await page.evaluate(() => { window.__VY_SCRIPT__.set_general_prefs = { reject: { code: "client.save_failed", request_id: null } }; });
      await tray.click();
      await page.getByText("Couldn't save this setting. Try again.").first().waitFor();
      assert.equal(await tray.getAttribute("aria-checked"), "false");
    },
  },
  {
    name: "notifications page pauses, reads quiet hours and follows the tray's event",
    script,
    async run(page) {
      await openSettings(page);
      await page.locator(".st-nav").getByRole("button", { name: "Notifications", exact: true }).click();
      await page.getByRole("button", { name: "Pause", exact: true }).click();
      await page.getByRole("menuitem", { name: "Until I turn them back on" }).click();
      await page.getByText("Notifications paused").waitFor();
      assert.equal((await argsOf(page, "set_notify_prefs")).at(-1).prefs.paused_until, 253402300799);
      const from = page.getByRole("textbox", { name: "From", exact: true });
      await from.fill("730");
      await from.press("Enter");
      assert.equal(await from.inputValue(), "07:30");
      assert.equal((await argsOf(page, "set_notify_prefs")).at(-1).prefs.quiet_from, 450);
      await from.fill("7.5");
      await from.press("Enter");
      await page.getByText("Type the time as hours and minutes, for example 14:30.").waitFor();
      const sent = (await argsOf(page, "set_notify_prefs")).length;
      // The tray resumed: the page takes the event's record.
      await page.evaluate((p) => window.__vyTestEmit("vy://notify-prefs", p), { ...NOTIFY, sound: false });
      await page.getByRole("button", { name: "Pause", exact: true }).waitFor();
      assert.equal(await page.getByRole("switch", { name: "Play a sound" }).getAttribute("aria-checked"), "false");
      assert.equal((await argsOf(page, "set_notify_prefs")).length, sent);
    },
  },
  {
    name: "settings pages in Arabic, right to left",
    script: { ...script, auth_restore: { result: { kind: "signed_in", me: { ...ME, locale: "ar" } } } },
    init: () => { localStorage.setItem("vy.lang", "ar"); },
    async run(page) {
      await openSettings(page);
      assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
      for (const [id, , ar] of PAGES) {
        await page.locator(".st-nav").getByRole("button", { name: ar, exact: true }).click();
        await page.getByRole("heading", { name: ar, level: 2 }).waitFor();
        await shotTo(page, `settings-${id}-ar`);
      }
    },
  },
  {
    name: "updates section checks on demand and offers the restart",
    script: { ...script, update_check: { result: { current: "0.5.0", version: "0.6.0", critical: false, below: false } } },
    async run(page) {
      await openSettings(page);
      await page.getByRole("button", { name: "Check for updates" }).click();
      await page.getByText("Version 0.6.0 is downloaded. Restart to start using it.").waitFor();
      await shotTo(page, "settings-update-ready-en");
      await page.getByRole("button", { name: "Restart to update" }).click();
      assert.equal((await argsOf(page, "update_restart")).length, 1);
    },
  },
  {
    name: "a required update ready after the first check: the chat list row and the dialog",
    script: { ...script, update_check: { result: { current: "0.5.0", version: "0.6.0", critical: true, below: false } } },
    async before(page) { await page.clock.install(); },
    async run(page) {
      await page.locator("aside.side").waitFor();
      await page.clock.runFor(10_500);
      await page.getByRole("heading", { name: "Update required" }).waitFor();
      await page.getByText("A new version is ready").waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Restart now");
      // It cannot be closed.
      await page.keyboard.press("Escape");
      await page.getByRole("heading", { name: "Update required" }).waitFor();
      await shotTo(page, "update-required-en");
      await page.getByRole("button", { name: "Restart now" }).click();
      assert.equal((await argsOf(page, "update_restart")).length, 1);
    },
  },
  {
    name: "sign-out from the settings, after its confirmation",
    script,
    async run(page) {
      await openSettings(page);
      await page.locator(".st-nav").getByRole("button", { name: "Sign out" }).click();
      await page.getByRole("heading", { name: "Sign out?" }).waitFor();
      await shotTo(page, "settings-sign-out-en");
      await page.getByRole("alertdialog").getByRole("button", { name: "Sign out" }).click();
      await page.locator("aside.side").waitFor({ state: "detached" });
      assert.deepEqual(await argsOf(page, "auth_sign_out"), [{ erase: false }]);
    },
  },
];
