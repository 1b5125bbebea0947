// The settings pages in chromium, in English and Arabic, and sign-out from them.
// Screenshots also go to build/artifacts/ beside the program's.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { settled } from "./settled.mjs";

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
  people_blocks: { result: [
    { user: { id: "00000000-0000-4000-8000-0000000000b1", username: "sami", display_name: "Sami Haddad" }, blocked_at: "2026-04-02T09:00:00Z" },
  ] },
  people_my_link: { result: "https://chat.example.test/u/noor" },
  sticker_packs_browse: { result: [] },
  e2e_my_devices: { result: [
    { device_id: "d0", name: "Office laptop", platform: "linux", app_version: "0.5.0", current: true, signed_in: true },
    { device_id: "d9", name: "Old workstation", platform: "linux", app_version: "0.3.0", current: false, signed_in: false },
  ] },
};
const PAGES = [
  ["profile", "Profile", "الملف الشخصي"], ["blocked", "Blocked people", "الأشخاص المحظورون"],
  ["general", "General", "عام"], ["notifications", "Notifications", "الإشعارات"], ["privacy", "Privacy", "الخصوصية"],
  ["security", "Security", "الأمان"], ["appearance", "Appearance", "المظهر"], ["account", "Account", "الحساب"],
  ["shortcuts", "Keyboard shortcuts", "اختصارات لوحة المفاتيح"],
  ["folders", "Folders", "المجلدات"], ["stickers", "Stickers", "الملصقات"], ["devices", "Audio and video", "الصوت والفيديو"],
];
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const shotTo = async (page, name) => {
  await settled(page);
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
      await page.getByRole("heading", { name: "Profile", level: 2 }).waitFor();
      await page.getByText("Velko 0.5.0 · Linux").waitFor();
      for (const [id, en] of PAGES) {
        await page.locator(".st-nav").getByRole("button", { name: en, exact: true }).click();
        await page.getByRole("heading", { name: en, level: 2 }).waitFor();
        if (id === "general") await page.getByRole("switch", { name: "Show the app in the system tray" }).waitFor();
        if (id === "security") await page.getByText("Home desktop").waitFor();
        if (id === "security") await page.getByText("Old workstation").waitFor();
        if (id === "profile") await page.getByText("https://chat.example.test/u/noor").waitFor();
        if (id === "blocked") await page.getByText("Blocked 2 Apr 2026").waitFor();
        if (id === "devices") {
          // each select draws its arrow
          await page.locator(".st-select").first().waitFor();
          const arrows = await page.locator(".st-select").evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundImage));
          assert.ok(arrows.every((a) => a.includes("gradient")), arrows.join(" | "));
        }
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
    name: "general page says closing quits where no panel shows the tray icon",
    script: { ...script, general_prefs: { result: { open_at_login: false, start_hidden: false, tray: true, tray_shown: false } } },
    async run(page) {
      await openSettings(page);
      await page.locator(".st-nav").getByRole("button", { name: "General", exact: true }).click();
      const tray = page.getByRole("switch", { name: "Show the app in the system tray" });
      await tray.waitFor();
      assert.equal(await tray.getAttribute("aria-checked"), "true");
      await page.getByText("With no tray icon, closing the window quits the app and notifications stop.").waitFor();
      assert.equal(await page.getByText("Closing the window keeps the app running in the tray", { exact: false }).count(), 0);
      // what the program tells is not sent back with a change
      await page.getByRole("switch", { name: "Open the app when I log in" }).click();
      assert.deepEqual((await argsOf(page, "set_general_prefs")).at(-1), { prefs: { open_at_login: true, start_hidden: false, tray: true } });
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
        if (id === "blocked") await page.getByText("Sami Haddad").waitFor();
        await shotTo(page, `settings-${id}-ar`);
      }
    },
  },
  ...["en", "ar"].map((lang) => ({
    name: `signing out a computer that holds encryption keys says it forgets them when it next connects, and lists it by name at once (${lang})`,
    script: {
      ...script,
      auth_restore: { result: { kind: "signed_in", me: { ...ME, locale: lang } } },
      security_sessions: { result: [
        { id: "s1", device: { id: "d0", name: "Office laptop", platform: "linux", app_version: "0.5.0" }, auth_method: "password", created_at: "2026-01-01T08:00:00Z", last_used_at: "2026-06-01T08:00:00Z", current: true },
        { id: "s2", device: { id: "d2", name: "Home desktop", platform: "windows", app_version: "0.4.2" }, auth_method: "password", created_at: "2026-01-01T08:00:00Z", last_used_at: "2026-05-20T19:30:00Z", current: false },
      ] },
      e2e_my_devices: { result: [
        { device_id: "d0", name: "Office laptop", platform: "linux", app_version: "0.5.0", current: true, signed_in: true },
        { device_id: "d2", name: "Home desktop", platform: "windows", app_version: "0.4.2", current: false, signed_in: true },
      ] },
      security_revoke: { result: null },
    },
    init: lang === "ar" ? () => { localStorage.setItem("vy.lang", "ar"); } : undefined,
    async run(page) {
      const d = JSON.parse(fs.readFileSync(path.resolve(here, `../../src/i18n/${lang}.json`), "utf8"));
      await openSettings(page);
      await page.locator(".st-nav").getByRole("button", { name: d["settings.security"] ?? (lang === "ar" ? "الأمان" : "Security"), exact: true }).click();
      const row = page.locator(".st-row", { hasText: "Home desktop" });
      await row.getByRole("button", { name: d["security.signOutDevice"] }).click();
      const dialog = page.locator('[role="alertdialog"]');
      await dialog.getByTestId("forgets-chats").getByText(d["security.signOutForgetsChats"].replace("{name}", "Home desktop")).waitFor();
      await shotTo(page, `settings-sign-out-forgets-chats-${lang}`);
      // Signed out there, the computer still holds its keys: it shows at once, by its name.
      await page.evaluate(() => {
        window.__VY_SCRIPT__.security_sessions.result = window.__VY_SCRIPT__.security_sessions.result.filter((s) => s.id !== "s2");
        window.__VY_SCRIPT__.e2e_my_devices.result[1].signed_in = false;
      });
      await dialog.getByRole("button", { name: d["security.signOutDevice"] }).click();
      await page.waitForFunction(() => !document.querySelector('[role="alertdialog"]'));
      await page.getByText(d["security.oldComputers"]).waitFor();
      await page.locator(".st-row", { hasText: d["security.removeComputer"] }).locator(".st-row-label").getByText("Home desktop").waitFor();
      assert.deepEqual(await argsOf(page, "security_revoke"), [{ sessionId: "s2" }]);
      await shotTo(page, `settings-old-computer-${lang}`);
    },
  })),
  {
    name: "profile page saves the name and the phone, refusing bad ones before sending",
    script: { ...script, set_display_name: { result: { kind: "signed_in", me: { ...ME, display_name: "Noor S." } } },
      set_phone: { result: { kind: "signed_in", me: { ...ME, phone: "+964 750 123 4567" } } } },
    async run(page) {
      await openSettings(page);
      const name = page.getByRole("textbox", { name: "Display name colleagues see" });
      await name.fill("   ");
      await page.getByRole("button", { name: "Save" }).first().click();
      await page.getByText("Names are 1 to 64 characters.").waitFor();
      assert.equal((await argsOf(page, "set_display_name")).length, 0);
      await name.fill("  Noor S. ");
      await page.getByRole("button", { name: "Save" }).first().click();
      await page.getByText("Saved.").waitFor();
      assert.deepEqual(await argsOf(page, "set_display_name"), [{ name: "Noor S." }]);
      await page.locator(".st-profile-name", { hasText: "Noor S." }).waitFor();
      const phone = page.getByRole("textbox", { name: "Phone number" });
      await phone.fill("750 123");
      await page.getByRole("button", { name: "Save" }).nth(1).click();
      await page.getByText("Enter the number with its country code, like +964 750 123 4567.").waitFor();
      await phone.fill("+٩٦٤ ٧٥٠ ١٢٣ ٤٥٦٧");
      await page.evaluate(() => { window.__VY_SCRIPT__.set_phone = { reject: { code: "request.invalid", request_id: "r1" } }; });
      await page.getByRole("button", { name: "Save" }).nth(1).click();
      await page.getByText("Enter the number with its country code, like +964 750 123 4567.").waitFor();
      assert.deepEqual((await argsOf(page, "set_phone")).at(-1), { phone: "+٩٦٤ ٧٥٠ ١٢٣ ٤٥٦٧" });
    },
  },
  {
    name: "username editor checks as the user pauses, confirms, and shows a refusal for that name",
    script: { ...script,
      check_username: { result: { username: "noor.s", status: "available", reason: null, can_change: true, blocked: null, changeable_at: null } },
      change_username: { reject: { code: "user.username_taken", request_id: "r2" } } },
    async run(page) {
      await openSettings(page);
      await page.getByRole("button", { name: "Change username" }).click();
      const field = page.getByRole("textbox", { name: "New username" });
      await field.fill("ab");
      await page.getByText("Use at least 4 characters.").waitFor();
      await field.fill(" @Noor.S ");
      await page.getByText("Available").waitFor();
      assert.deepEqual(await argsOf(page, "check_username"), [{ username: "noor.s" }]);
      await shotTo(page, "settings-username-en");
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByRole("heading", { name: "Change your username?" }).waitFor();
      await page.getByRole("button", { name: "Change username" }).last().click();
      await page.getByText("Someone already has that username. Try another.").waitFor();
      assert.deepEqual(await argsOf(page, "change_username"), [{ username: "noor.s" }]);
    },
  },
  {
    name: "status editor saves a quick pick with its end and clears",
    script: { ...script, set_status: { result: { kind: "signed_in", me: { ...ME, custom_status: { emoji: "📅", text: "In a meeting", expires_at: "2999-01-01T00:00:00.000Z" } } } } },
    async run(page) {
      await openSettings(page);
      await page.getByRole("button", { name: "Set a status" }).click();
      await page.getByRole("heading", { name: "Change status" }).waitFor();
      await page.getByRole("button", { name: /In a meeting/ }).click();
      assert.equal(await page.getByRole("textbox", { name: "Status" }).inputValue(), "In a meeting");
      await shotTo(page, "settings-status-en");
      await page.getByRole("dialog").getByRole("button", { name: "Save", exact: true }).click();
      await page.getByRole("heading", { name: "Change status" }).waitFor({ state: "detached" });
      const sent = (await argsOf(page, "set_status")).at(-1).status;
      assert.equal(sent.emoji, "📅");
      assert.equal(sent.text, "In a meeting");
      assert.ok(Math.abs(Date.parse(sent.expires_at) - Date.now() - 3_600_000) < 60_000);
      await page.locator(".st-profile-status", { hasText: "In a meeting" }).waitFor();
      await page.getByRole("button", { name: "Change status" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Clear status" }).click();
      assert.deepEqual((await argsOf(page, "set_status")).at(-1), { status: null });
    },
  },
  {
    name: "blocked page unblocks one person at a time and a photo refusal is worded",
    script: { ...script, people_unblock: { delay: 300, result: null }, photo_pick: { result: { token: "00000000-0000-4000-8000-00000000a001", name: "me.png", size: 10, content_type: "image/png", preview: true } },
      photo_set: { reject: { code: "photo.too_large", request_id: null } } },
    async run(page) {
      await openSettings(page);
      await page.getByRole("button", { name: "Add photo" }).click();
      await page.getByText("Pictures can be up to 5 MB.").waitFor();
      assert.deepEqual(await argsOf(page, "files_unstage"), [{ token: "00000000-0000-4000-8000-00000000a001" }]);
      await page.locator(".st-nav").getByRole("button", { name: "Blocked people", exact: true }).click();
      await page.getByRole("button", { name: "Unblock" }).click();
      await page.getByText("Sami Haddad is unblocked.").waitFor();
      assert.deepEqual(await argsOf(page, "people_unblock"), [{ userId: "00000000-0000-4000-8000-0000000000b1" }]);
    },
  },
  {
    name: "updates section checks on demand and offers the restart",
    script: { ...script, update_check: { result: { current: "0.5.0", version: "0.6.0", critical: false, below: false } } },
    async run(page) {
      await openSettings(page);
      await page.locator(".st-nav").getByRole("button", { name: "General", exact: true }).click();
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
