// The encryption screens against the scripted bridge, in English and Arabic: set-up,
// recovery, start over, the lost banner and sign-out, the blocking screen, the settings
// section, the boot's auth ordering, and (in the encryption fixture) the key change,
// the deletion dialog and call lines. Screenshots also go to build/artifacts/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const artifacts = path.resolve(here, "../../../build/artifacts");
fs.mkdirSync(artifacts, { recursive: true });
const DICT = {
  en: JSON.parse(fs.readFileSync(path.resolve(here, "../../src/i18n/en.json"), "utf8")),
  ar: JSON.parse(fs.readFileSync(path.resolve(here, "../../src/i18n/ar.json"), "utf8")),
};
const fill = (s, p = {}) => s.replace(/\{(\w+)\}/g, (m, k) => (k in p ? String(p[k]) : m));

const meOf = (lang) => ({
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: lang, role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
});
const WORDS = "abandon ability able about above absent absorb abstract absurd abuse access accident";
const base = (lang, status, required = false) => ({
  auth_restore: { result: { kind: "signed_in", me: meOf(lang) } },
  app_info: { result: { version: "0.5.0", platform: "linux" } },
  e2e_status: { result: status },
  e2e_required: { result: required },
  e2e_begin_setup: { result: WORDS },
  auth_sign_out: { result: { kind: "signed_out", reason: null } },
  security_sessions: { result: [] },
});
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const both = async (page, shot, name) => {
  await shot(name);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};
const online = (page) => page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" }));
const dialog = (page) => page.locator('[role="dialog"], [role="alertdialog"]').last();
async function shell(page) {
  await page.locator("aside.side").waitFor();
  await online(page);
}

function setupCase(lang) {
  const d = DICT[lang], tag = lang === "ar" ? "ar" : "en";
  return {
    name: `encryption set-up in ${lang === "ar" ? "Arabic" : "English"}: words, a wrong check, then done`,
    script: base(lang, "needs_setup"),
    async run(page, { shot }) {
      await shell(page);
      const dlg = dialog(page);
      await dlg.getByText(d["e2e.setupIntro"]).waitFor();
      await dlg.getByText(d["e2e.setupIntro3"]).waitFor();
      assert.equal(await dlg.getByRole("button", { name: d["e2e.later"] }).count(), 1);
      await both(page, shot, `e2e-setup-intro-${tag}`);
      await dlg.getByRole("button", { name: d["e2e.continue"] }).click();
      const list = page.getByTestId("recovery-words");
      await list.waitFor();
      assert.equal(await list.locator(".e2e-w").count(), 12);
      assert.equal(await list.getAttribute("dir"), "ltr");
      assert.equal(await list.getAttribute("translate"), "no");
      await dlg.getByText(d["e2e.v2WordsNote"]).waitFor();
      await both(page, shot, `e2e-setup-words-${tag}`);
      await dlg.getByRole("button", { name: d["e2e.wordsDone"] }).click();
      await dlg.getByText(d["e2e.checkBody"]).waitFor();
      const fields = dlg.locator("input");
      assert.equal(await fields.count(), 3);
      const labels = await dlg.locator(".field-label").allTextContents();
      const positions = labels.map((l) => Number(l.match(/\d+/)[0]) - 1);
      assert.deepEqual([...positions].sort((a, b) => a - b), positions);
      assert.equal(new Set(positions).size, 3);
      assert.ok(await fields.first().evaluate((el) => el === document.activeElement), "the first field has the focus");
      const finish = dlg.getByRole("button", { name: d["e2e.finish"] });
      await fields.nth(0).fill("x");
      await fields.nth(1).fill("y");
      await fields.nth(2).fill("   ");
      assert.ok(await finish.isDisabled(), "finish waits for all three");
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_finish_setup = { reject: { code: "e2e.wrong_words", request_id: null } }; });
      await fields.nth(2).fill("z");
      await finish.click();
      await dlg.getByText(d["error.e2e.wrong_words"]).waitFor();
      assert.equal(await fields.nth(0).getAttribute("aria-invalid"), "true");
      await both(page, shot, `e2e-setup-wrong-${tag}`);
      // Back to the words and forward keeps what was typed.
      await dlg.getByRole("button", { name: d["e2e.back"] }).click();
      await dlg.getByRole("button", { name: d["e2e.wordsDone"] }).click();
      assert.equal(await fields.nth(0).inputValue(), "x");
      const words = WORDS.split(" ");
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_finish_setup = { result: null }; window.__VY_SCRIPT__.e2e_status = { result: "ready" }; });
      for (let i = 0; i < 3; i++) await fields.nth(i).fill(` ${words[positions[i]].toUpperCase()}, `);
      await finish.click();
      await dlg.getByText(d["e2e.doneBody"]).waitFor();
      const finished = await argsOf(page, "e2e_finish_setup");
      assert.deepEqual(finished.at(-1), { typed: positions.map((p) => [p, words[p]]) });
      await both(page, shot, `e2e-setup-done-${tag}`);
      await dlg.getByRole("button", { name: d["common.done"] }).click();
      await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
      // Offered once: nothing opens again without the requirement.
      await online(page);
      await page.waitForTimeout(200);
      assert.equal(await page.locator('[role="dialog"]').count(), 0);
    },
  };
}

const mandatoryCase = {
  name: "required set-up offers sign-out, returns to the intro on cancel and reopens when closed",
  script: base("en", "needs_setup", true),
  async run(page, { shot }) {
    const d = DICT.en;
    await shell(page);
    const dlg = dialog(page);
    await dlg.getByText(d["e2e.setupRequired"]).waitFor();
    assert.equal(await dlg.getByRole("button", { name: d["e2e.later"] }).count(), 0);
    assert.equal(await dlg.getByRole("button", { name: d["common.close"] }).count(), 0, "not dismissible");
    await page.keyboard.press("Escape");
    await dlg.getByText(d["e2e.setupRequired"]).waitFor();
    await shot("e2e-setup-required");
    await dlg.getByRole("button", { name: d["e2e.continue"] }).click();
    await page.getByTestId("recovery-words").waitFor();
    await dlg.getByRole("button", { name: d["common.cancel"] }).click();
    await dlg.getByText(d["e2e.setupRequired"]).waitFor();
    assert.equal(await page.getByTestId("recovery-words").count(), 0);
    await dlg.getByRole("button", { name: d["e2e.signOut"] }).click();
    const confirm = page.locator('[role="alertdialog"]');
    await confirm.getByText(d["e2e.signOutPlainBody"]).waitFor();
    await confirm.getByRole("button", { name: d["e2e.signOut"] }).click();
    await page.locator("form.auth-form, .auth-form").first().waitFor();
    assert.deepEqual(await argsOf(page, "auth_sign_out"), [{ erase: false }]);
  },
};

function recoverCase(lang) {
  const d = DICT[lang], tag = lang === "ar" ? "ar" : "en";
  return {
    name: `recovery in ${lang === "ar" ? "Arabic" : "English"}: counting words, pasted separators, the words gone on close`,
    script: { ...base(lang, "needs_recovery"), e2e_recover: { result: ["c1", "c2"] } },
    async run(page, { shot }) {
      await shell(page);
      const dlg = dialog(page);
      const area = dlg.locator("textarea#e2e-words");
      await area.waitFor();
      assert.ok(await area.evaluate((el) => el === document.activeElement));
      assert.equal(await area.getAttribute("spellcheck"), "false");
      assert.equal(await dlg.getByText(d["keyring.forgot"]).count(), 0);
      const submit = dlg.getByRole("button", { name: d["e2e.recover"] });
      const words = WORDS.split(" ");
      await area.fill(words.slice(0, 11).join(" "));
      await dlg.getByText("11 / 12").waitFor();
      assert.ok(await submit.isDisabled());
      await area.fill(`${words.join(" ")} extra`);
      await dlg.getByText("13 / 12").waitFor();
      assert.ok(await submit.isDisabled());
      // Closing forgets the words: Later, then the settings' own button shows an empty field.
      await dlg.getByRole("button", { name: d["e2e.later"] }).click();
      await page.keyboard.press("Control+Comma");
      await page.locator(".st-nav").getByRole("button", { name: d["settings.security"] }).click();
      await page.getByText(d["e2e.statusNeedsRecovery"]).waitFor();
      await page.getByRole("button", { name: d["e2e.enterKey"] }).click();
      const again = dialog(page).locator("textarea#e2e-words");
      await again.waitFor();
      assert.equal(await again.inputValue(), "");
      await again.fill(`${words.slice(0, 4).map((w) => w.toUpperCase()).join(",\n")}. ${words.slice(4, 8).join("; ")}\u060C${words.slice(8).join("  ")}`);
      await dialog(page).getByText("12 / 12").waitFor();
      await both(page, shot, `e2e-recover-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_recover = { reject: { code: "e2e.wrong_words", request_id: null } }; });
      await dialog(page).getByRole("button", { name: d["e2e.recover"] }).click();
      await dialog(page).getByText(d["error.e2e.wrong_words"]).waitFor();
      assert.equal(await again.getAttribute("aria-invalid"), "true");
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_recover = { result: ["c1", "c2"] }; window.__VY_SCRIPT__.e2e_status = { result: "ready" }; });
      await dialog(page).getByRole("button", { name: d["e2e.recover"] }).click();
      await page.locator(".toast").getByText(fill(d["e2e.recoveredSome"], { n: 2 })).waitFor();
      assert.deepEqual((await argsOf(page, "e2e_recover")).at(-1), { words: WORDS });
      await page.getByText(d["e2e.statusReady"]).waitFor();
      await page.getByTestId("link-computer").waitFor();
      await both(page, shot, `e2e-settings-ready-${tag}`);
    },
  };
}

// The last run had no keyring to keep the key: the dialog that covers the banner says so.
function forgotCase(lang) {
  const d = DICT[lang], tag = lang === "ar" ? "ar" : "en";
  return {
    name: `recovery in ${lang === "ar" ? "Arabic" : "English"} after a run without a keyring says why it asks`,
    script: { ...base(lang, "needs_recovery"), auth_keyring: { result: { kept: false, forgot: true } } },
    async run(page, { shot }) {
      await shell(page);
      const dlg = dialog(page);
      await dlg.locator("textarea#e2e-words").waitFor();
      await dlg.getByText(d["keyring.forgot"]).waitFor();
      assert.equal(await dlg.getByText("removed", { exact: false }).count(), 0);
      await both(page, shot, `e2e-recover-forgot-${tag}`);
    },
  };
}

const startOverCase = {
  name: "start over from the lost-key button: a wrong password, then signed out",
  script: { ...base("en", "needs_recovery"), e2e_start_over: { reject: { code: "password.current_wrong", request_id: null } } },
  async run(page, { shot }) {
    const d = DICT.en;
    await shell(page);
    await dialog(page).getByRole("button", { name: d["e2e.lostKey"] }).click();
    const dlg = page.getByRole("dialog", { name: d["e2e.startOverTitle"] });
    await dlg.getByText(d["e2e.startOverWarn"]).waitFor();
    // It takes the recovery dialog's place, which comes back when it is cancelled.
    await page.getByRole("dialog", { name: d["e2e.recoverTitle"] }).waitFor({ state: "detached" });
    assert.equal(await page.getByRole("dialog").count(), 1, "two dialogs stacked");
    await dlg.getByRole("button", { name: d["common.cancel"] }).click();
    await page.getByRole("dialog", { name: d["e2e.recoverTitle"] }).waitFor();
    await dialog(page).getByRole("button", { name: d["e2e.lostKey"] }).click();
    await dlg.getByText(d["e2e.startOverWarn"]).waitFor();
    const go = dlg.getByRole("button", { name: d["e2e.startOver"] });
    assert.ok(await go.isDisabled());
    await dlg.locator('input[autocomplete="current-password"]').fill("not-it");
    await go.click();
    await dlg.getByText(d["error.password.current_wrong"]).waitFor();
    await shot("e2e-start-over-wrong");
    await page.evaluate(() => { window.__VY_SCRIPT__.e2e_start_over = { result: { kind: "signed_out", reason: null } }; });
    await go.click();
    await page.locator(".auth-form").first().waitFor();
    assert.deepEqual((await argsOf(page, "e2e_start_over")).at(-1), { password: "not-it" });
  },
};

function lostCase(lang) {
  const d = DICT[lang], tag = lang === "ar" ? "ar" : "en";
  return {
    name: `encryption lost in ${lang === "ar" ? "Arabic" : "English"}: the banner, an erase that fails, then one that works`,
    script: { ...base(lang, "ready"), auth_sign_out: { reject: { code: "client.storage", request_id: null } } },
    async run(page, { shot }) {
      await shell(page);
      await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "encryption_lost", code: "e2e.device_revoked" }));
      const banner = page.locator(".ban.ban-danger");
      await banner.getByText(d["e2e.lostTitle"]).waitFor();
      await both(page, shot, `e2e-lost-banner-${tag}`);
      await banner.getByRole("button", { name: d["e2e.signOut"] }).click();
      const confirm = page.locator('[role="alertdialog"]');
      await confirm.getByText(d["e2e.signOutBody"]).waitFor();
      await confirm.getByRole("button", { name: d["e2e.signOut"] }).click();
      // Not a sign-out: the dialog says so and the toast says it will run again.
      await confirm.locator(".alert-danger").waitFor();
      await page.locator(".toast").getByText(d["e2e.eraseFailed"]).waitFor();
      assert.equal(await page.locator("aside.side").count(), 1);
      assert.equal(await page.evaluate(() => localStorage.getItem("vy.erasePending")), "1");
      await both(page, shot, `e2e-erase-failed-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.auth_sign_out = { result: { kind: "signed_out", reason: null } }; });
      await confirm.getByRole("button", { name: d["e2e.signOut"] }).click();
      await page.locator(".auth-form").first().waitFor();
      assert.deepEqual(await argsOf(page, "auth_sign_out"), [{ erase: true }, { erase: true }]);
      assert.equal(await page.evaluate(() => localStorage.getItem("vy.erasePending")), null);
    },
  };
}

const retryCase = {
  name: "an erase that failed runs again at the next start",
  script: base("en", "ready"),
  init: () => { try { localStorage.setItem("vy.erasePending", "1"); } catch { /* first load */ } },
  async run(page) {
    await page.locator(".auth-form").first().waitFor();
    assert.deepEqual(await argsOf(page, "auth_sign_out"), [{ erase: true }]);
  },
};

function serverOffCase(lang) {
  const d = DICT[lang];
  return {
    name: `the server that does not encrypt blocks the app (${lang})`,
    script: { ...base(lang, "ready"), e2e_status: { reject: { code: "e2e.server_unencrypted", request_id: null } } },
    async run(page, { shot }) {
      await page.locator("aside.side").waitFor();
      await online(page);
      const card = page.locator(".boot .boot-card[role='alert']");
      await card.getByText(d["e2e.serverOffBody"]).waitFor();
      assert.equal(await page.locator("#unencrypted-title").textContent(), d["e2e.serverOffTitle"]);
      assert.equal(await page.locator("aside.side").count(), 0);
      const out = card.getByRole("button", { name: d["e2e.signOut"] });
      assert.ok(await out.evaluate((el) => el === document.activeElement));
      await both(page, shot, `e2e-server-off-${lang}`);
      await out.click();
      await page.locator(".auth-form").first().waitFor();
      assert.deepEqual(await argsOf(page, "auth_sign_out"), [{ erase: false }]);
    },
  };
}

const bootCase = {
  name: "a sign-out while the session restores is not lost",
  script: { ...base("en", "ready"), auth_restore: { delay: 600, result: { kind: "signed_in", me: meOf("en") } } },
  async run(page) {
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "auth_restore"));
    await page.evaluate(() => window.__vyTestEmit("vy://auth", { kind: "signed_out", reason: "session_ended" }));
    await page.locator(".auth-form").first().waitFor();
    await page.waitForTimeout(300);
    assert.equal(await page.locator("aside.side").count(), 0);
  },
};

function fixtureCase(lang) {
  const d = DICT[lang], tag = lang === "ar" ? "ar" : "en";
  const name = lang === "ar" ? "بلال" : "Bob Stone";
  const CODE = "3F9A0C1D77B2E4A8";
  return {
    name: `key change, deletion dialog and call lines in ${lang === "ar" ? "Arabic" : "English"}`,
    path: `fixture/encryption.html?lang=${lang}`,
    script: { e2e_accept_key_change: { result: CODE }, chat_delete_many: { result: [{ id: "a", deleted: true }, { id: "b", deleted: false }] } },
    async run(page, { shot }) {
      // The key change shows the new code, and accepts only that one.
      await page.getByRole("button", { name: d["e2e.acceptKey"] }).click();
      const confirm = page.locator('[role="alertdialog"]');
      await confirm.getByText(fill(d["e2e.acceptKeyTitle"], { name })).waitFor();
      await page.getByTestId("new-security-code").getByText("3F9A 0C1D 77B2 E4A8").waitFor();
      await both(page, shot, `e2e-accept-key-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_accept_key_change = { result: null }; });
      await confirm.getByRole("button", { name: d["e2e.acceptKey"] }).click();
      await page.waitForFunction(() => !document.querySelector('[role="alertdialog"]'));
      const DM = "00000000-0000-4000-8000-0000000000c1";
      assert.deepEqual(await argsOf(page, "e2e_accept_key_change"), [{ conversationId: DM, fingerprint: null, userId: null }, { conversationId: DM, fingerprint: CODE, userId: null }]);

      // Call lines: missed, own answered, the group's live call to join.
      const lines = page.getByTestId("call-line");
      assert.equal(await lines.count(), 3);
      assert.equal(await lines.nth(0).getAttribute("data-missed"), "");
      assert.equal(await lines.nth(1).getAttribute("data-missed"), null);
      assert.equal(await lines.nth(0).getByRole("button", { name: d["call.callBack"] }).count(), 1);
      await lines.nth(0).getByText(d["call.line.missedVideo"]).waitFor();
      await lines.nth(1).getByText(fill(d["call.line.withDuration"], { kind: d["call.line.outVoice"], duration: "2:05" })).waitFor();
      const groupKind = fill(d["call.line.groupPeople"], { kind: d["call.line.groupVoice"], n: 3 });
      await lines.nth(2).getByText(fill(d["call.line.withDuration"], { kind: groupKind, duration: "1:05" })).waitFor();
      await page.getByTestId("call-line-join").waitFor();
      await both(page, shot, `call-lines-${tag}`);

      // A direct message: one own message, deleted for the other person too.
      await page.getByRole("button", { name: "dm-own" }).click();
      const del = page.locator('[role="alertdialog"]');
      await del.getByText(d["chat.deleteOneTitle"]).waitFor();
      await del.locator(".dlg-check bdi").getByText(name).waitFor();
      assert.ok(await del.locator(".dlg-check input").isChecked());
      await del.getByText(d["chat.deleteBody"]).waitFor();
      await del.locator(".dlg-check input").uncheck();
      await del.getByText(d["chat.deleteForMeBody"]).waitFor();
      await del.locator(".dlg-check input").check();
      await both(page, shot, `delete-dm-${tag}`);
      await del.getByRole("button", { name: d["common.delete"] }).click();
      await page.getByTestId("done").getByText("1").waitFor();
      assert.deepEqual(await argsOf(page, "chat_delete"), [{ messageId: "00000000-0000-4000-8000-0000000000f1" }]);

      // A member's own and foreign message: some for everyone, the rest hidden.
      await page.getByRole("button", { name: "group-mixed" }).click();
      await del.getByText(fill(d["chat.deleteSomeForEveryone"], { n: 1, rest: 1 })).waitFor();
      await del.getByText(d["chat.alsoDeleteForEveryone"]).waitFor();
      await both(page, shot, `delete-mixed-${tag}`);
      await del.getByRole("button", { name: d["common.delete"] }).click();
      await page.getByTestId("done").getByText("2").waitFor();
      assert.deepEqual((await argsOf(page, "chat_delete")).at(-1), { messageId: "00000000-0000-4000-8000-0000000000f2" });
      assert.deepEqual(await argsOf(page, "chat_hide_messages"), [{ conversationId: "00000000-0000-4000-8000-0000000000c2", ids: ["00000000-0000-4000-8000-0000000000f3"] }]);
    },
  };
}

// A group held by a changed code names the member whose code changed and accepts it there.
function groupKeyCase(lang) {
  const d = DICT[lang], tag = lang === "ar" ? "ar" : "en";
  const name = lang === "ar" ? "بلال" : "Bob Stone";
  const CODE = "3F9A0C1D77B2E4A8";
  const GROUP = "00000000-0000-4000-8000-0000000000c2", BOB = "00000000-0000-4000-8000-0000000000b0";
  return {
    name: `a group's changed security code names the member and is accepted there (${lang})`,
    path: `fixture/encryption.html?lang=${lang}&held=group`,
    script: { e2e_accept_key_change: { result: CODE } },
    async run(page, { shot }) {
      const held = page.getByTestId("held-note");
      await held.getByTestId("held-person").getByText(fill(d["e2e.personKeyChanged"], { name }), { exact: true }).waitFor();
      assert.equal(await held.getByText(d["error.e2e.key_changed"]).count(), 0, "the note says twice that a code changed");
      await both(page, shot, `e2e-group-key-${tag}`);
      await held.getByRole("button", { name: d["e2e.acceptKey"] }).click();
      const confirm = page.locator('[role="alertdialog"]');
      await confirm.getByText(fill(d["e2e.acceptKeyTitle"], { name })).waitFor();
      await page.getByTestId("new-security-code").getByText("3F9A 0C1D 77B2 E4A8").waitFor();
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_accept_key_change = { result: null }; });
      await confirm.getByRole("button", { name: d["e2e.acceptKey"] }).click();
      await page.waitForFunction(() => !document.querySelector('[role="alertdialog"]'));
      await held.getByTestId("held-person").waitFor({ state: "detached" });
      assert.deepEqual(await argsOf(page, "e2e_accept_key_change"), [
        { conversationId: GROUP, fingerprint: null, userId: BOB },
        { conversationId: GROUP, fingerprint: null, userId: BOB },
        { conversationId: GROUP, fingerprint: CODE, userId: BOB },
      ]);
    },
  };
}

const moderatorCase = {
  name: "a moderator's five messages: unticked hides all, ticked deletes all and reports a partial failure",
  path: "fixture/encryption.html?lang=en&mod=1",
  script: { chat_delete_many: { result: [{ id: "a", deleted: true }, { id: "b", deleted: false }] } },
  async run(page) {
    const d = DICT.en;
    await page.getByRole("button", { name: "group-many" }).click();
    const del = page.locator('[role="alertdialog"]');
    await del.getByText(fill(d["chat.deleteManySoloTitle"], { n: 5 })).waitFor();
    await del.getByText(d["chat.deleteForEveryone"]).waitFor();
    assert.equal(await del.locator(".dlg-check input").isChecked(), false);
    await del.getByText(d["chat.deleteManyForMeBody"]).waitFor();
    await del.locator(".dlg-check input").check();
    await del.getByText(d["chat.deleteManyBody"]).waitFor();
    await del.getByRole("button", { name: d["common.delete"] }).click();
    await page.locator(".toast").getByText(fill(d["chat.deleteManyFailed"], { n: 1 })).waitFor();
    const many = await argsOf(page, "chat_delete_many");
    assert.equal(many.length, 1);
    assert.equal(many[0].ids.length, 5);
    assert.equal((await argsOf(page, "chat_hide_messages")).length, 0);
  },
};

export const encryptionCases = [
  setupCase("en"), setupCase("ar"), mandatoryCase, recoverCase("en"), recoverCase("ar"), forgotCase("en"), forgotCase("ar"), startOverCase,
  lostCase("en"), lostCase("ar"), retryCase, serverOffCase("en"), serverOffCase("ar"), bootCase,
  fixtureCase("en"), fixtureCase("ar"), groupKeyCase("en"), groupKeyCase("ar"), moderatorCase,
];
