// The spaces screens in chromium (the enterprise edition): creating a space and a
// channel in it, browsing a space's channels and joining one, the members list with
// its role rules, and the standard edition showing none of it.
import assert from "node:assert/strict";

const ME = {
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: "en", role: "admin", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
};
const SPACE_ID = "00000000-0000-4000-8000-0000000000a1";
const CHANNEL_ID = "00000000-0000-4000-8000-0000000000c1";
const space = (over) => ({
  id: SPACE_ID, name: "Launch", description: null, icon: "i:code", visibility: "open", is_company: false, member_count: 2,
  created_at: "2026-01-01T00:00:00Z", archived_at: null, my_role: "owner", channel_count: 1, managers: [], photo: null, ...over,
});
const card = (over) => ({
  id: CHANNEL_ID, title: "testing", member_count: 1, large: false, joined: false, last_message_at: null,
  channel: { space_id: SPACE_ID, visibility: "public", is_default: false, posting_policy: "everyone", allow_thread_replies: false,
    topic: null, description: null, read_only: false, can_post: true }, photo: null, ...over,
});
const user = (id, username, display_name) => ({ id, username, display_name, status: "active" });
const base = { auth_restore: { result: { kind: "signed_in", me: ME } }, app_info: { result: { version: "0.5.0", platform: "linux" } } };
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const emitSpaces = (page, items) => page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "spaces", items }), items);

async function ready(page) {
  await page.locator("aside.side").waitFor();
  await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_snapshot"));
}
async function menu(page) {
  await page.getByRole("button", { name: "Browse spaces" }).first().click();
  return page.getByRole("menu");
}

export const spacesCases = [
  {
    name: "spaces: the sidebar's spaces tab folds a space's channels and opens one",
    edition: "enterprise",
    script: base,
    async run(page, { shot }) {
      await ready(page);
      const channel = {
        id: CHANNEL_ID, kind: "channel", encrypted: false, title: "testing", other_user: null, last_seq: 0, last_read_seq: 0, last_rev: 1,
        unread_count: 2, muted: false, settings: { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false },
        draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 1, large: false,
        channel: card().channel, photo: null, cleared_seq: 0, moderation: null, request: null,
      };
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), [channel]);
      await emitSpaces(page, [space()]);
      // the channel of a space stays out of all chats; the spaces tab has it
      assert.equal(await page.locator("ul.rows button.row", { hasText: "testing" }).count(), 0);
      const tabs = page.getByRole("tablist", { name: "Chats and spaces" });
      await tabs.getByRole("tab", { name: "Spaces" }).click();
      const row = page.getByTestId("space-row");
      await row.getByRole("button", { name: /Launch/ }).click();
      await row.locator(".chn", { hasText: "testing" }).click();
      await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_open"));
      await row.getByRole("button", { name: "Browse channels" }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("vy.expandedSpaces")), JSON.stringify(["00000000-0000-4000-8000-0000000000a1"]));
      await shot("spaces-sidebar-section");
      // the arrow keys walk back to the chats
      await tabs.getByRole("tab", { name: "Spaces" }).press("ArrowLeft");
      assert.equal(await tabs.getByRole("tab", { name: "Chats" }).getAttribute("aria-selected"), "true");
    },
  },
  {
    name: "spaces: create a space, then a channel in it",
    edition: "enterprise",
    script: { ...base, space_create: { result: SPACE_ID }, channel_create: { result: CHANNEL_ID } },
    async run(page, { shot }) {
      await ready(page);
      await emitSpaces(page, []);
      await (await menu(page)).getByRole("menuitem", { name: "New space" }).click();
      const dialog = page.getByRole("dialog", { name: "New space" });
      const create = dialog.getByRole("button", { name: "Create space" });
      await dialog.getByRole("textbox", { name: "Name" }).fill("   ");
      assert.ok(await create.isDisabled(), "a blank name cannot be created");
      await dialog.getByRole("textbox", { name: "Name" }).press("Enter");
      assert.deepEqual(await argsOf(page, "space_create"), []);
      await dialog.getByRole("textbox", { name: "Name" }).fill("  Launch ");
      await dialog.getByRole("radio", { name: "code" }).click();
      await shot("spaces-new-space");
      await create.click();
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(await argsOf(page, "space_create"),
        [{ name: "Launch", icon: "i:code", open: true, memberIds: [], company: false }]);

      await emitSpaces(page, [space()]);
      await (await menu(page)).getByRole("group", { name: "Options for Launch" }).getByRole("menuitem", { name: "New channel" }).click();
      const ch = page.getByRole("dialog", { name: "New channel" });
      await ch.getByRole("textbox", { name: "Channel name" }).fill(" testing ");
      await ch.getByRole("textbox", { name: "Topic (optional)" }).fill("  ");
      await shot("spaces-new-channel");
      await ch.getByRole("button", { name: "Create channel" }).click();
      await ch.waitFor({ state: "detached" });
      assert.deepEqual(await argsOf(page, "channel_create"), [{ spaceId: SPACE_ID, channel: {
        title: "testing", public: true, topic: null, admins_only: false, allow_thread_replies: false, member_ids: [] } }]);
      assert.deepEqual(await argsOf(page, "chat_open"), [{ conversationId: CHANNEL_ID }]);
    },
  },
  {
    name: "spaces: a failed create keeps the dialog with the service's error",
    edition: "enterprise",
    script: { ...base, space_create: { reject: { code: "space.company_exists", request_id: null } } },
    async run(page) {
      await ready(page);
      await emitSpaces(page, [space({ is_company: true, name: "All" })]);
      await (await menu(page)).getByRole("menuitem", { name: "New space" }).click();
      const dialog = page.getByRole("dialog", { name: "New space" });
      assert.equal(await dialog.getByText("Everyone in the company").count(), 0, "no company switch beside a company space");
      await dialog.getByRole("textbox", { name: "Name" }).fill("Ops");
      await dialog.getByRole("button", { name: "Create space" }).click();
      await dialog.getByText("There is already an all-company space.").waitFor();
      assert.ok(await dialog.getByRole("button", { name: "Create space" }).isEnabled());
    },
  },
  {
    name: "spaces: browse a space's channels and join one; a refused join is put back",
    edition: "enterprise",
    script: {
      ...base,
      space_channels: { result: { items: [card(), card({ id: "00000000-0000-4000-8000-0000000000c2", title: "closed", member_count: 4 })], next_cursor: "" } },
    },
    async run(page, { shot }) {
      await ready(page);
      await emitSpaces(page, [space({ my_role: "member" })]);
      await (await menu(page)).getByRole("group", { name: "Options for Launch" }).getByRole("menuitem", { name: "Browse channels" }).click();
      const dialog = page.getByRole("dialog", { name: "Browse channels" });
      await dialog.getByText("testing").waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Show more" }).count(), 0, "an empty cursor offers no more");
      await dialog.getByRole("button", { name: /testing/ }).click();
      await dialog.getByRole("button", { name: /testing.*Joined/ }).waitFor();
      assert.deepEqual(await argsOf(page, "channel_join"), [{ conversationId: CHANNEL_ID }]);
      await page.evaluate(() => { window.__VY_SCRIPT__.channel_join = { reject: { code: "conversation.not_found", request_id: null } }; });
      await dialog.getByRole("button", { name: /closed/ }).click();
      await dialog.getByRole("button", { name: /closed.*4 members.*Join/ }).waitFor();
      await shot("spaces-browse-channels");
    },
  },
  {
    name: "spaces: the members list offers what the role allows",
    edition: "enterprise",
    script: {
      ...base,
      auth_restore: { result: { kind: "signed_in", me: { ...ME, role: "member" } } },
      space_members: { result: { items: [
        { user: user(ME.id, "noor", "Noor Saleh"), role: "admin", joined_at: null },
        { user: user("00000000-0000-4000-8000-0000000000b1", "omar", "Omar"), role: "owner", joined_at: null },
        { user: user("00000000-0000-4000-8000-0000000000b2", "lina", "Lina"), role: "member", joined_at: null },
      ], next_cursor: null } },
      space_set_role: { reject: { code: "space.last_owner", request_id: null } },
    },
    async run(page, { shot }) {
      await ready(page);
      await emitSpaces(page, [space({ my_role: "admin" })]);
      await (await menu(page)).getByRole("group", { name: "Options for Launch" }).getByRole("menuitem", { name: "Members" }).click();
      const dialog = page.getByRole("dialog", { name: "Members of Launch" });
      await dialog.getByText("Lina", { exact: true }).waitFor();
      await dialog.getByText("(you)").waitFor();
      // A space admin removes members and admins, not owners, and sets no roles.
      assert.equal(await dialog.getByRole("button", { name: /^Options for/ }).count(), 1, "only Lina's row has a menu");
      await dialog.getByRole("button", { name: "Options for Lina" }).click();
      assert.equal(await dialog.getByRole("menuitem", { name: "Make admin" }).count(), 0);
      await shot("spaces-members");
      await dialog.getByRole("menuitem", { name: "Remove from space" }).click();
      const confirm = page.getByRole("dialog", { name: "Remove Lina from Launch?" });
      await confirm.getByRole("button", { name: "Cancel" }).click();
      await dialog.getByText("Lina", { exact: true }).waitFor();
      assert.equal((await argsOf(page, "space_members")).length, 1, "cancelling asks for no new page");
      await dialog.getByRole("button", { name: "Options for Lina" }).click();
      await dialog.getByRole("menuitem", { name: "Remove from space" }).click();
      await confirm.getByRole("button", { name: "Remove" }).click();
      await page.getByText("Lina was removed").waitFor();
      assert.equal(await dialog.getByText("Lina", { exact: true }).count(), 0);
      assert.deepEqual(await argsOf(page, "space_remove_member"), [{ spaceId: SPACE_ID, userId: "00000000-0000-4000-8000-0000000000b2" }]);
    },
  },
  {
    name: "spaces: a failed role change shows the previous role again",
    edition: "enterprise",
    script: {
      ...base,
      space_members: { result: { items: [
        { user: user("00000000-0000-4000-8000-0000000000b2", "lina", "Lina"), role: "member", joined_at: null },
      ], next_cursor: null } },
      space_set_role: { reject: { code: "space.last_owner", request_id: null } },
    },
    async run(page) {
      await ready(page);
      await emitSpaces(page, [space({ my_role: "owner" })]);
      await (await menu(page)).getByRole("group", { name: "Options for Launch" }).getByRole("menuitem", { name: "Members" }).click();
      const dialog = page.getByRole("dialog", { name: "Members of Launch" });
      await dialog.getByRole("button", { name: "Options for Lina" }).click();
      await dialog.getByRole("menuitem", { name: "Make admin" }).click();
      await page.getByText("A space needs an owner. Make someone else owner first.").waitFor();
      assert.deepEqual(await argsOf(page, "space_set_role"), [{ spaceId: SPACE_ID, userId: "00000000-0000-4000-8000-0000000000b2", role: "admin" }]);
      assert.equal(await dialog.getByText("Admin", { exact: true }).count(), 0, "the member is a member again");
    },
  },
  {
    name: "spaces: join a space from the directory; its General channel opens once it arrives",
    edition: "enterprise",
    script: { ...base, spaces_browse: { result: { items: [space({ my_role: null, description: "Product launch" })], next_cursor: null } } },
    async run(page, { shot }) {
      await ready(page);
      await emitSpaces(page, []);
      await (await menu(page)).getByRole("menuitem", { name: "Browse spaces" }).click();
      const dialog = page.getByRole("dialog", { name: "Browse spaces" });
      await dialog.getByText("Product launch").waitFor();
      await shot("spaces-browse-spaces");
      await dialog.getByRole("button", { name: "Join" }).click();
      await page.getByText("You joined Launch").waitFor();
      assert.deepEqual(await argsOf(page, "space_join"), [{ spaceId: SPACE_ID }]);
      const general = {
        id: "00000000-0000-4000-8000-0000000000c0", kind: "channel", encrypted: false, title: "General", other_user: null,
        last_seq: 0, last_read_seq: 0, last_rev: 0, unread_count: 0, muted: false,
        settings: { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false },
        draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false,
        channel: { ...card().channel, is_default: true }, photo: null, cleared_seq: 0, moderation: null, request: null,
      };
      await emitSpaces(page, [space({ my_role: "member" })]);
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), [general]);
      await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_open"));
      assert.deepEqual(await argsOf(page, "chat_open"), [{ conversationId: general.id }]);
    },
  },
  {
    name: "spaces: the dialogs in Arabic, right to left",
    edition: "enterprise",
    script: {
      ...base,
      auth_restore: { result: { kind: "signed_in", me: { ...ME, locale: "ar" } } },
      space_channels: { result: { items: [card({ title: "الإطلاق", channel: { ...card().channel, topic: "فحوص الإصدار" } })], next_cursor: "20" } },
    },
    async run(page, { shot }) {
      await ready(page);
      await page.waitForFunction(() => document.documentElement.dir === "rtl");
      await emitSpaces(page, [space({ name: "الإطلاق" })]);
      await page.getByLabel("تصفّح المساحات").click();
      await page.getByRole("menuitem", { name: "مساحة جديدة" }).click();
      await page.getByRole("dialog", { name: "مساحة جديدة" }).waitFor();
      await shot("spaces-new-space-ar");
      await page.keyboard.press("Escape");
      await page.getByLabel("تصفّح المساحات").click();
      await page.getByRole("menuitem", { name: "تصفّح القنوات" }).click();
      const dialog = page.getByRole("dialog", { name: "تصفّح القنوات" });
      await dialog.getByText("فحوص الإصدار").waitFor();
      await dialog.getByRole("button", { name: "إظهار المزيد" }).waitFor();
      await shot("spaces-browse-channels-ar");
    },
  },
  {
    name: "spaces: the standard edition shows no spaces entry whatever arrives",
    script: base,
    async run(page) {
      await ready(page);
      await emitSpaces(page, [space()]);
      await page.waitForTimeout(200);
      assert.equal(await page.getByRole("button", { name: "Browse spaces" }).count(), 0);
    },
  },
];
