import assert from "node:assert/strict";
import { pressUntil } from "./keys.mjs";

export const ME = {
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: "en", role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
};
export const settings = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
function chat(n, over) {
  return {
    id: `01890000-0000-7000-8000-00000000000${n}`, kind: "group", encrypted: false, title: null, other_user: null, last_seq: 3,
    last_read_seq: 3, last_rev: 1, unread_count: 0, muted: false, settings, draft: null, scheduled_count: 0, last_message: null,
    last_message_at: null, member_count: 3, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null, ...over,
  };
}
const CHATS = [
  chat(1, { kind: "saved" }),
  chat(2, { kind: "dm", other_user: { id: "u-ana", username: "ana.k", display_name: "Ana Kovač" }, unread_count: 2, last_message_at: new Date().toISOString(), last_message: { id: "m", seq: 3, sender_id: "u-ana", conversation_id: "x", body: "See you at ten?" } }),
  chat(3, { title: "Design team", last_message_at: new Date(Date.now() - 86400000).toISOString(), last_message: { id: "m2", seq: 3, sender_id: "u-bo", conversation_id: "y", body: "New mock-ups are up" } }),
  chat(4, { kind: "dm", other_user: { id: "u-sami", username: "sami", display_name: "سامي الحسن" } }),
];
const signedIn = { auth_restore: { result: { kind: "signed_in", me: ME } }, app_info: { result: { version: "0.5.0", platform: "linux" } } };

async function calls(page) {
  return page.evaluate(() => window.__VY_CALLS__.map((c) => c.command));
}

export const screenCases = [
  {
    name: "boot screen while the session is restored",
    script: { auth_restore: { hold: true } },
    async run(page, { shot }) {
      await page.getByText("Opening…").waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-frame")), "win");
      assert.equal(await page.locator(".caption button").count(), 3);
      assert.equal(await page.locator(".titlebar-name").textContent(), "Velko");
      const c = await calls(page);
      assert.ok(c.includes("auth_restore") && c.includes("window_ready"), c.join(","));
      await shot("boot-loading");
    },
  },
  {
    name: "boot failure offline offers retry and sign-out, no server address only retry",
    script: { auth_restore: { reject: { code: "server.error", request_id: null } } },
    async run(page, { shot }) {
      await page.getByText("Can't connect").waitFor();
      await page.getByRole("button", { name: "Try again" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Sign out" }).count(), 1);
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Try again");
      await shot("boot-offline");
      await page.evaluate(() => { window.__VY_SCRIPT__.auth_restore = { reject: { code: "client.config" } }; });
      await page.getByRole("button", { name: "Try again" }).click();
      await page.getByText("This copy of the app has no server address. Ask your administrator.").waitFor();
      assert.equal(await page.getByRole("button", { name: "Sign out" }).count(), 0);
    },
  },
  {
    name: "sign-in screen switches to Arabic, right to left",
    script: { auth_restore: { result: { kind: "signed_out", reason: null } }, app_info: signedIn.app_info },
    async run(page, { shot }) {
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      await page.getByText("Velko 0.5.0").waitFor();
      await shot("signin-en");
      await page.getByRole("button", { name: "العربية" }).click();
      // The switch comes once the Arabic words are fetched.
      await page.getByRole("heading", { name: "تسجيل الدخول" }).waitFor();
      const root = await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir, localStorage.getItem("vy.lang")]);
      assert.deepEqual(root, ["ar", "rtl", "ar"]);
      assert.equal(await page.locator(".titlebar-name").textContent(), "فيلكو");
      const box = await page.locator(".caption-close").boundingBox();
      assert.ok(box && box.x < 10, `close button at the left edge, got x=${box?.x}`);
      await shot("signin-ar");
    },
  },
  {
    name: "main shell renders the chat list and opens the palette",
    script: signedIn,
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_snapshot"));
      const c = await calls(page);
      assert.ok(c.indexOf("call_abandon") < c.indexOf("chat_snapshot"), c.join(","));
      assert.ok(c.includes("set_tray_unread"));
      await page.evaluate((items) => {
        window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" });
        window.__vyTestEmit("vy://chat", { kind: "conversations", items });
        window.__vyTestEmit("vy://chat", { kind: "bogus" });
      }, CHATS);
      await page.getByText("Design team").waitFor();
      const names = await page.locator(".row-name").allTextContents();
      assert.deepEqual(names, ["Saved Messages", "Ana Kovač", "Design team", "سامي الحسن"]);
      const tray = await page.evaluate(() => window.__VY_CALLS__.filter((x) => x.command === "set_tray_unread").map((x) => x.args.unread));
      assert.deepEqual(tray, [false, true]);
      await shot("shell");
      await page.keyboard.press("Control+k");
      const palette = page.getByRole("dialog", { name: "Go to a chat or action" });
      await palette.waitFor();
      await page.getByText("Recent").waitFor();
      assert.equal(await page.locator(".cm-row").count(), 4 + 3);
      await shot("palette");
      await page.keyboard.type("sett");
      const actions = page.getByRole("group", { name: "Actions" });
      await page.locator("#cm-all").waitFor();
      assert.deepEqual(await actions.locator(".cm-name").allTextContents(), ["Open settings"]);
      assert.equal(await page.locator("#cm-all .cm-name").textContent(), "All results for «sett»");
      await page.keyboard.press("Escape");
      await palette.waitFor({ state: "detached" });
      await page.keyboard.press("Control+k");
      await page.keyboard.type("@ana");
      await page.locator("#cm-c-01890000-0000-7000-8000-000000000002").waitFor();
      await page.keyboard.press("Enter");
      await page.locator("section.chat").waitFor();
      assert.ok((await calls(page)).includes("chat_open"));
    },
  },
  {
    name: "palette language action turns the whole window to Arabic",
    script: { ...signedIn, set_locale: { reject: { code: "network.offline" } } },
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      await pressUntil(page, "Control+k", page.getByRole("dialog", { name: "Go to a chat or action" }));
      await page.getByText("Switch the language to Arabic").click();
      await page.waitForFunction(() => document.documentElement.dir === "rtl");
      await page.getByText("المحادثات").first().waitFor();
      assert.ok((await calls(page)).includes("set_locale"));
      await shot("shell-ar");
      await page.keyboard.press("Control+k");
      await page.getByText("غيّر اللغة إلى الإنجليزية").waitFor();
      await shot("palette-ar");
    },
  },
  {
    name: "window chrome drives the shell's window commands",
    script: { auth_restore: { hold: true } },
    async run(page) {
      await page.getByText("Opening…").waitFor();
      await page.getByRole("button", { name: "Minimise" }).click();
      await page.getByRole("button", { name: "Maximise" }).click();
      await page.getByRole("button", { name: "Close" }).click();
      await page.mouse.move(600, 12);
      await page.mouse.down();
      await page.mouse.up();
      const c = await page.evaluate(() => window.__VY_CALLS__.filter((x) => x.command.startsWith("plugin:")));
      const names = c.map((x) => x.command);
      for (const n of ["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close", "plugin:window|start_dragging", "plugin:window|is_maximized"]) {
        assert.ok(names.includes(n), `${n} in ${names.join(",")}`);
      }
      const bg = c.find((x) => x.command === "plugin:window|set_background_color");
      assert.deepEqual(bg?.args, { color: [255, 255, 255, 255] });
      // a press on a caption button never moves the window
      assert.equal(names.filter((n) => n === "plugin:window|start_dragging").length, 1);
    },
  },
  {
    name: "text-field menu: paste through the program, cut and copy off in a password field",
    script: { auth_restore: { result: { kind: "signed_out", reason: null } }, clipboard_text: { result: "pasted@example.test" } },
    async run(page, { shot }) {
      const login = page.getByLabel("Email or username");
      await login.waitFor();
      await login.click({ button: "right" });
      const menu = page.getByRole("menu", { name: "Text" });
      await menu.waitFor();
      const state = async () => menu.getByRole("menuitem").evaluateAll((els) => els.map((e) => [e.textContent.replace(/Ctrl.*$/, ""), e.hasAttribute("data-disabled")]));
      assert.deepEqual(await state(), [["Cut", true], ["Copy", true], ["Paste", false], ["Select all", true]]);
      await shot("field-menu");
      await menu.getByRole("menuitem", { name: /Paste/ }).click();
      assert.equal(await login.inputValue(), "pasted@example.test");
      const password = page.getByLabel("Password", { exact: true });
      await password.fill("secret-words");
      await password.selectText();
      await password.click({ button: "right" });
      await menu.waitFor();
      assert.deepEqual(await state(), [["Cut", true], ["Copy", true], ["Paste", false], ["Select all", false]]);
      await page.keyboard.press("Escape");
      // a plain element gets no menu at all
      await page.locator(".lfoot").click({ button: "right" });
      assert.equal(await page.getByRole("menu").count(), 0);
    },
  },
  {
    name: "keyboard: mod+digit opens a chat, Escape closes it, pasted text goes to its draft",
    script: signedIn,
    async run(page) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      await page.getByText("Design team").waitFor();
      await page.keyboard.press("Control+3");
      await page.locator("section.chat[aria-label='Design team']").waitFor();
      await page.keyboard.press("Control+9");
      await page.locator("section.chat[aria-label='Design team']").waitFor();
      await page.locator(".msgs").click();
      await page.evaluate(() => {
        const data = new DataTransfer();
        data.setData("text/plain", "from the clipboard");
        window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      });
      assert.equal(await page.locator("textarea.cin").inputValue(), "from the clipboard");
      await page.locator(".msgs").click();
      await page.keyboard.press("Alt+ArrowDown");
      await page.locator("section.chat[aria-label='سامي الحسن']").waitFor();
      await page.keyboard.press("Escape");
      await page.locator("section.chat").waitFor({ state: "detached" });
      assert.ok((await calls(page)).includes("chat_close"));
    },
  },
  {
    name: "the New menu: a new chat, a new group, a new folder",
    script: signedIn,
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      await page.getByRole("button", { name: "New", exact: true }).click();
      const menu = page.getByRole("menu");
      await menu.waitFor();
      assert.deepEqual((await menu.getByRole("menuitem").allTextContents()).map((x) => x.replace(/Ctrl.*$/, "")), ["New chat", "New group", "New folder"]);
      await shot("new-menu");
      await menu.getByRole("menuitem", { name: "New group" }).click();
      const dialog = page.getByRole("dialog", { name: "New group" });
      await dialog.waitFor();
      await dialog.getByText("Pick the people to add, then name the group.").waitFor();
      await dialog.getByLabel("Group name").waitFor();
      // Opened from the menu, the dialog's search field has the focus: typing lands there.
      const typed = async (d) => {
        await page.waitForFunction(() => document.activeElement?.matches("[role=dialog] input"));
        await page.keyboard.type("an");
        assert.equal(await d.locator("input").first().inputValue(), "an");
      };
      await typed(dialog);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "New", exact: true }).click();
      await page.getByRole("menuitem", { name: "New chat" }).click();
      await page.getByRole("dialog", { name: "New chat" }).waitFor();
      await typed(page.getByRole("dialog", { name: "New chat" }));
    },
  },
  {
    name: "program events: contact links, open-chat requests, toasts and drops",
    script: { ...signedIn, links_take: { result: "ana.k" } },
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      const dialog = page.getByRole("dialog", { name: "New chat" });
      await dialog.waitFor();
      assert.equal(await dialog.locator("input").inputValue(), "@ana.k");
      // a dialog is open: the palette shortcut is left alone
      await page.keyboard.press("Control+k");
      assert.equal(await page.getByRole("dialog", { name: "Go to a chat or action" }).count(), 0);
      await page.evaluate(() => { window.__VY_SCRIPT__.links_take = { result: "bo" }; window.__vyTestEmit("vy://link", null); });
      await page.waitForFunction(() => document.querySelector("[role=dialog] input")?.value === "@bo");
      await page.evaluate(() => { window.__VY_SCRIPT__.links_take = { result: "noor" }; window.__vyTestEmit("vy://link", null); });
      await page.waitForTimeout(100);
      assert.equal(await dialog.locator("input").inputValue(), "@bo");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      await page.evaluate(() => window.__vyTestEmit("vy://open-chat", { conversation_id: "01890000-0000-7000-8000-00000000000f", thread_root_id: null }));
      await page.evaluate(() => window.__vyTestEmit("vy://open-chat", { conversation_id: "01890000-0000-7000-8000-000000000003", thread_root_id: null }));
      await page.locator("section.chat[aria-label='Design team']").waitFor();
      assert.equal((await calls(page)).filter((c) => c === "chat_open").length, 1);

      await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "scheduled_failed", conversation_id: "01890000-0000-7000-8000-000000000003", code: null }));
      await page.getByText("A scheduled message in Design team couldn't be sent.").waitFor();
      await shot("toast-error");
      await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "computer_added", device_id: "01890000-0000-7000-8000-0000000000d1" }));
      await page.locator(".toast-ok").waitFor();
      assert.equal(await page.locator(".toast").count(), 1);

      // a drop with refused files only says so
      await page.evaluate(() => window.__vyTestEmit("vy://drag", { kind: "drop", x: 10, y: 10, items: [], refused: [{ name: "big.iso", code: "file.too_large", size: 5368709120 }], skipped: false }));
      await page.locator(".toast").getByText(/big\.iso.* is 5(\.0)? GB/).waitFor();
      // hovering a row highlights it for the drop
      const row = await page.locator("[data-drop-chat='01890000-0000-7000-8000-000000000002']").boundingBox();
      await page.evaluate(([x, y]) => window.__vyTestEmit("vy://drag", { kind: "over", x, y, items: [], refused: [], skipped: false }), [row.x + 20, row.y + 20]);
      await page.locator("[data-drop-chat='01890000-0000-7000-8000-000000000002'][data-drop]").waitFor();
      await page.evaluate(() => window.__vyTestEmit("vy://drag", { kind: "leave", x: 0, y: 0, items: [], refused: [], skipped: false }));
      await page.locator("[data-drop]").waitFor({ state: "detached" });
    },
  },
  {
    name: "palette searches people and messages on the service",
    script: {
      ...signedIn,
      users_search: { result: [
        { id: ME.id, username: "noor", display_name: "Noor Saleh" },
        { id: "u-ana", username: "ana.k", display_name: "Ana Kovač" },
        { id: "u-bo", username: "bo", display_name: "Bo Andersen" },
        { id: "u-cy", username: "cy", display_name: "Cyan Ansari" },
        { id: "u-dee", username: "dee", display_name: "Dee Anand" },
      ] },
      chat_search: { result: {
        items: [{ id: "m-1", conversation_id: "01890000-0000-7000-8000-000000000003", seq: 7, sender_id: ME.id, body: "the plan for an offsite", attachments: [], thread_root_id: null, also_in_chat: false },
          { id: "m-2", conversation_id: "gone", seq: 2, sender_id: "u-x", body: null, attachments: [{ id: "f1", filename: "annual.pdf" }], thread_root_id: "r", also_in_chat: false }],
        highlights: { "m-1": { body: [{ start: 13, len: 2 }] }, "m-2": { files: [{ attachment_id: "f1", ranges: [{ start: 0, len: 2 }] }] } },
        facets: null, estimated_total: 2, next_offset: null,
      } },
      chat_start_dm: { result: "01890000-0000-7000-8000-000000000004" },
    },
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      await pressUntil(page, "Control+k", page.getByRole("dialog", { name: "Go to a chat or action" }).getByRole("combobox"));
      await page.keyboard.type("an");
      const people = page.getByRole("group", { name: "People" });
      await people.waitFor();
      assert.deepEqual(await people.locator(".cm-name").allTextContents(), ["Bo Andersen", "Cyan Ansari"]);
      const messages = page.getByRole("group", { name: "Messages" });
      await messages.locator(".cm-row").nth(1).waitFor();
      assert.equal(await messages.locator(".cm-row").first().locator("mark").textContent(), "an");
      assert.equal(await messages.locator(".cm-sub").first().textContent(), "You · in Design team");
      assert.equal(await messages.locator(".cm-name").nth(1).textContent(), "annual.pdf");
      assert.equal(await messages.locator(".cm-sub").nth(1).textContent(), "Former member · in Chat");
      const q = await page.evaluate(() => window.__VY_CALLS__.filter((c) => c.command === "chat_search").map((c) => c.args.query));
      assert.deepEqual(q.at(-1), { q: "an", conversation_id: null, from: null, after: null, before: null, kind: null, newest: false, offset: 0, limit: 5, facets: false });
      await shot("palette-search");
      await people.locator(".cm-row").first().click();
      await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_open"));
      const started = await page.evaluate(() => window.__VY_CALLS__.filter((c) => c.command === "chat_start_dm" || c.command === "chat_open").map((c) => [c.command, c.args]));
      assert.deepEqual(started, [["chat_start_dm", { userId: "u-bo" }], ["chat_open", { conversationId: "01890000-0000-7000-8000-000000000004" }]]);
    },
  },
];
