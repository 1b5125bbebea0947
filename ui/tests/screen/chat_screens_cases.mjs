// The info panel with its member menu and rules, the scheduled list, the thread panel,
// the row menu and the folders page (the chat-screens fixture). Screenshots also go to
// build/artifacts/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const artifacts = path.resolve(here, "../../../build/artifacts");
fs.mkdirSync(artifacts, { recursive: true });

const BOB = "00000000-0000-4000-8000-0000000000b0";
const GROUP = "00000000-0000-4000-8000-0000000000d1";
const ROOT = "00000000-0000-4000-8000-000000000101";
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const both = async (page, shot, name) => {
  await shot(name);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};

export const chatScreensCases = [
  {
    name: "member menu, rules, rename, scheduled list, thread reply, row menu and folders",
    path: "fixture/chat_screens.html?lang=en",
    script: { chat_open_thread: { result: { draft: null } } },
    async run(page, { shot }) {
      const panel = page.getByTestId("info-panel");
      await panel.getByText("Group, created by Noor Haddad").waitFor();
      assert.equal(await panel.getByTestId("restricted-note").textContent(), "Restricted until an admin lifts it");

      // Make Bob an admin, then restrict him for a day.
      await page.getByRole("button", { name: "Options for Bob Stone" }).click();
      await page.getByRole("menuitem", { name: "Make admin" }).click();
      await page.getByText("\u2068Bob Stone\u2069 is now an admin").waitFor();
      assert.deepEqual(await argsOf(page, "chat_set_member_admin"), [{ conversationId: GROUP, userId: BOB, admin: true }]);
      await page.getByRole("button", { name: "Options for Bob Stone" }).click();
      await page.getByRole("menuitem", { name: "Restrict" }).click();
      await page.getByRole("menuitem", { name: "For 1 day" }).click();
      await page.getByText("\u2068Bob Stone\u2069 can't send messages for 1 day").waitFor();
      assert.deepEqual(await argsOf(page, "chat_restrict_member"), [{ conversationId: GROUP, userId: BOB, seconds: 86400 }]);

      // A restricted admin: lift is offered, restrict is not.
      await page.getByRole("button", { name: "Options for Cara Lin" }).click();
      await page.getByRole("menuitem", { name: "Lift restriction" }).waitFor();
      assert.equal(await page.getByRole("menuitem", { name: "Restrict", exact: true }).count(), 0);
      await both(page, shot, "chat-info-member-menu-en");
      await page.keyboard.press("Escape");

      // Rules: a slow-mode pick sends only that field.
      await panel.getByTestId("rules-edit").getByRole("combobox").last().selectOption("60");
      assert.deepEqual(await argsOf(page, "chat_update_moderation"), [{ conversationId: GROUP, update: { slow_mode_seconds: 60 } }]);

      // Renaming to the same name after trimming sends nothing.
      await panel.getByRole("button", { name: "Rename" }).click();
      await page.getByLabel("Group name").fill("  Launch team ");
      await page.getByRole("button", { name: "Save" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      assert.deepEqual(await argsOf(page, "chat_rename"), []);

      // The scheduled list: a failed item reads why; send now goes by id.
      await page.getByRole("button", { name: "Scheduled messages: 2" }).click();
      await page.getByText("Couldn't send: ").waitFor();
      assert.equal(await page.getByTestId("scheduled-item").count(), 2);
      await both(page, shot, "scheduled-list-en");
      await page.getByRole("button", { name: "Send now" }).first().click();
      await page.getByText("Sent", { exact: true }).waitFor();
      assert.deepEqual(await argsOf(page, "chat_send_scheduled_now"), [{ id: "00000000-0000-4000-8000-0000000000f1" }]);
      await page.getByRole("button", { name: "Try again at a new time" }).click();
      await page.getByRole("dialog", { name: "Schedule message" }).waitFor();
      await page.getByRole("textbox", { name: "Time" }).fill("25:00");
      await page.getByText("Type the time as hours and minutes, for example 14:30.").waitFor();
      assert.equal(await page.getByRole("button", { name: "Schedule", exact: true }).isDisabled(), true);
      await page.getByRole("textbox", { name: "Time" }).fill("1430");
      await page.getByRole("button", { name: "Schedule", exact: true }).click();
      await page.getByRole("dialog", { name: "Scheduled messages" }).waitFor();
      const moved = await argsOf(page, "chat_reschedule");
      assert.equal(moved.length, 1);
      assert.equal(new Date(moved[0].sendAt).getHours(), 14);
      await page.keyboard.press("Escape");

      // The thread panel: the root and reply, and a reply sent into the thread.
      await page.getByRole("button", { name: "open thread" }).click();
      const thread = page.getByTestId("thread-panel");
      await thread.getByText("Who reviews the plan?").waitFor();
      // The box says what it is for and has the focus: typing goes there.
      assert.equal(await thread.getByLabel("Reply in thread").getAttribute("placeholder"), "Write a reply");
      await page.waitForFunction(() => document.activeElement?.matches("[data-testid=thread-panel] textarea"));
      await thread.getByLabel("Reply in thread").fill("On it");
      await thread.getByLabel("Reply in thread").press("Enter");
      const sent = await argsOf(page, "chat_send");
      assert.equal(sent.length, 1);
      assert.equal(sent[0].body, "On it");
      assert.equal(sent[0].options.thread_root_id, ROOT);
      assert.equal(sent[0].options.also_in_chat, false);
      await both(page, shot, "thread-panel-en");

      // In a narrow window the panel floats; a click beside it closes it.
      const wide = page.viewportSize();
      await page.setViewportSize({ width: 820, height: wide.height });
      await page.getByTestId("thread-scrim").click({ position: { x: 40, y: 300 } });
      await thread.waitFor({ state: "detached" });
      await page.setViewportSize(wide);

      // The row menu pins the chat in all chats; the folders page adds a suggestion.
      await page.locator(".rows .row").first().click({ button: "right" });
      await page.getByRole("menu", { name: "Chat actions" }).waitFor();
      await page.getByRole("menuitem", { name: "Add to folder" }).hover();
      await page.getByRole("menuitemcheckbox", { name: /Work/ }).waitFor();
      await both(page, shot, "row-menu-en");
      await page.getByRole("menuitem", { name: "Pin", exact: true }).click();
      assert.deepEqual(await argsOf(page, "chat_set_pins"), [{ folderId: null, chatIds: [GROUP] }]);
      await page.getByTestId("folders").getByRole("button", { name: "Add", exact: true }).first().click();
      const created = await argsOf(page, "folder_create");
      assert.equal(created.length, 1);
      assert.equal(created[0].def.name, "People");
      assert.deepEqual(created[0].def.include_types, ["dm"]);
    },
  },
  {
    name: "chat screens in Arabic",
    path: "fixture/chat_screens.html?lang=ar",
    script: { chat_open_thread: { result: { draft: null } } },
    async run(page, { shot }) {
      await page.getByTestId("info-panel").waitFor();
      await page.getByRole("button", { name: "open thread" }).click();
      await page.getByTestId("thread-panel").getByText("من يراجع الخطة؟").waitFor();
      await both(page, shot, "chat-screens-ar");
    },
  },
];
