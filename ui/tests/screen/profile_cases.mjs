// The own account in the chat list against a scripted bridge: the account menu and its
// status, a person's status beside their name, the admin username banner in an open
// chat, and the photo control of a group's information panel.
import assert from "node:assert/strict";
import fs from "node:fs";

const DICT = {
  en: JSON.parse(fs.readFileSync(new URL("../../src/i18n/en.json", import.meta.url), "utf8")),
  ar: JSON.parse(fs.readFileSync(new URL("../../src/i18n/ar.json", import.meta.url), "utf8")),
};
const ME = {
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: "en", role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
};
const ANA = "00000000-0000-4000-8000-0000000000a1";
const DM = "01890000-0000-7000-8000-000000000002";
const GROUP = "01890000-0000-7000-8000-000000000003";
const CHANNEL = "01890000-0000-7000-8000-000000000004";
const SPACE = "01890000-0000-7000-8000-0000000000f1";
const settings = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
const later = new Date(Date.now() + 86_400_000).toISOString();
const earlier = new Date(Date.now() - 60_000).toISOString();
function chat(id, over) {
  return {
    id, kind: "group", encrypted: false, title: null, other_user: null, last_seq: 0, last_read_seq: 0, last_rev: 1, unread_count: 0,
    muted: false, settings, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false,
    channel: null, photo: null, cleared_seq: 0, moderation: null, request: null, ...over,
  };
}
const CHATS = [
  chat(DM, { kind: "dm", other_user: { id: ANA, username: "ana.k", display_name: "Ana Kovač", custom_status: { emoji: "🌴", text: "On leave", expires_at: later } } }),
  chat(GROUP, { title: "Design team" }),
  chat("01890000-0000-7000-8000-000000000005", { kind: "dm", other_user: { id: "00000000-0000-4000-8000-0000000000b2", username: "bo", display_name: "Bo Lind", custom_status: { emoji: "📅", text: "Gone", expires_at: earlier } } }),
  chat(CHANNEL, { kind: "channel", title: "announcements", channel: { space_id: SPACE, description: null, visibility: "open", is_default: true, posting_policy: "everyone", allow_thread_replies: false, topic: null, read_only: false, can_post: true } }),
];
const signedIn = (me = ME) => ({
  auth_restore: { result: { kind: "signed_in", me } }, app_info: { result: { version: "0.5.0", platform: "linux" } },
  e2e_required: { result: false }, e2e_status: { result: "ready" },
});
const calls = (page, name) => page.evaluate((n) => window.__VY_CALLS__.filter((c) => c.command === n).map((c) => c.args), name);

async function showChats(page) {
  await page.locator(".win").waitFor();
  await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
  await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" }));
}

const menuCase = (lang) => ({
  name: `account menu sets and clears the own status; statuses beside names (${lang})`,
  script: { ...signedIn({ ...ME, locale: lang }), set_status: { result: { kind: "signed_in", me: { ...ME, custom_status: { emoji: "📅", text: "In a meeting", expires_at: later } } } } },
  init: lang === "ar" ? () => localStorage.setItem("vy.lang", "ar") : undefined,
  async run(page, { shot }) {
    const d = DICT[lang];
    await showChats(page);
    // a live status beside a direct chat's name; an ended one is not shown
    const row = page.locator(".row", { hasText: "Ana Kovač" });
    await row.getByRole("img", { name: "🌴 On leave" }).waitFor();
    assert.equal(await page.locator(".row", { hasText: "Bo Lind" }).locator(".status-emoji").count(), 0);

    await page.getByRole("button", { name: d["settings.account"] }).click();
    const menu = page.getByRole("menu", { name: d["settings.account"] });
    await menu.getByText("@noor").waitFor();
    assert.equal(await menu.getByRole("menuitem", { name: d["status.clear"] }).count(), 0);
    await shot(`account-menu-${lang}`);
    await menu.getByRole("menuitem", { name: d["status.set"] }).click();
    const dialog = page.getByRole("dialog", { name: d["status.title"] });
    await dialog.getByRole("button", { name: new RegExp(d["status.pick.meeting"]) }).click();
    // the emoji comes from the shared picker
    await dialog.getByRole("button", { name: d["status.emojiChange"].replace("{emoji}", "📅") }).click();
    await dialog.locator(".emoji-picker .emoji-cell").first().waitFor();
    await shot(`status-editor-picker-${lang}`);
    await dialog.locator(".emoji-picker input").fill("calendar");
    await dialog.locator(".emoji-picker .emoji-cell", { hasText: "📅" }).first().click();
    await dialog.getByRole("button", { name: d["status.save"], exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    const sent = (await calls(page, "set_status")).at(-1).status;
    assert.equal(sent.emoji, "📅");
    assert.equal(sent.text, d["status.pick.meeting"]);

    // with a status: the menu offers to change and to clear it, and shows it in place of the name
    await page.getByRole("button", { name: d["settings.account"] }).click();
    await menu.getByText("In a meeting").waitFor();
    assert.equal(await menu.getByText("@noor").count(), 0);
    await page.evaluate(() => { window.__VY_SCRIPT__.set_status = { reject: { code: "rate_limited", request_id: null } }; });
    await menu.getByRole("menuitem", { name: d["status.clear"] }).click();
    await page.getByText(d["error.rate_limited"]).waitFor();
    assert.deepEqual((await calls(page, "set_status")).at(-1), { status: null });

    // the header of the direct chat carries the person's status too
    await row.click();
    await page.locator(".chat-head").getByRole("img", { name: "🌴 On leave" }).waitFor();
    await page.locator(".chat-head .chat-head-status", { hasText: "On leave" }).waitFor();
  },
});

export const profileCases = [
  menuCase("en"),
  menuCase("ar"),
  {
    name: "the admin username banner shows in an open chat too, until dismissed",
    script: signedIn(),
    init: () => localStorage.setItem("vy.usernameNotice", JSON.stringify({ userId: "00000000-0000-4000-8000-000000000001", username: "noor" })),
    async run(page, { shot }) {
      await showChats(page);
      await page.locator(".chat-empty .un-admin").waitFor();
      await page.locator(".row", { hasText: "Design team" }).click();
      const banner = page.locator("section.chat .un-admin");
      await banner.getByText("Your admin changed your username to").waitFor();
      await shot("username-admin-banner-chat-en");
      await banner.getByRole("button", { name: "Dismiss" }).click();
      await banner.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => localStorage.getItem("vy.usernameNotice")), null);
    },
  },
  {
    name: "a group's photo is changed from its information panel; a refused picture is unstaged; channels only for managers",
    edition: "enterprise",
    script: {
      ...signedIn(),
      photo_pick: { result: { token: "00000000-0000-4000-8000-00000000a001", name: "team.png", size: 10, content_type: "image/png", preview: true } },
      photo_set: { reject: { code: "photo.type_invalid", request_id: null } },
    },
    async run(page, { shot }) {
      await showChats(page);
      await page.locator(".row", { hasText: "Design team" }).click();
      await page.locator(".chat-head").getByRole("button", { name: "Group info" }).click();
      const panel = page.getByTestId("info-panel");
      await panel.getByRole("button", { name: "Add photo" }).click();
      await page.getByText("Use a JPEG, PNG or WebP picture.").waitFor();
      assert.deepEqual(await calls(page, "photo_set"), [{ kind: "chat", id: GROUP, token: "00000000-0000-4000-8000-00000000a001" }]);
      assert.deepEqual(await calls(page, "files_unstage"), [{ token: "00000000-0000-4000-8000-00000000a001" }]);
      await shot("info-panel-photo-en");
      // a channel, while its space is not known to be managed by the account: no photo control
      await page.locator(".row", { hasText: "announcements" }).click();
      await panel.getByText("announcements").first().waitFor();
      assert.equal(await panel.getByRole("button", { name: "Add photo" }).count(), 0);
      // the account turns out to be an admin of its space
      await page.evaluate(({ space }) => window.__vyTestEmit("vy://chat", { kind: "spaces", items: [space] }),
        { space: { id: SPACE, name: "Company", my_role: "admin", photo: null } });
      await panel.getByRole("button", { name: "Add photo" }).waitFor();
    },
  },
];
