// The link screens against the scripted bridge, in English and Arabic: the new
// computer's code and move from the recovery dialog, the old computer's approval from
// the security settings. Screenshots also go to build/artifacts/.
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

const meOf = (lang) => ({
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: lang, role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
});
const base = (lang, status) => ({
  auth_restore: { result: { kind: "signed_in", me: meOf(lang) } },
  app_info: { result: { version: "0.5.0", platform: "linux" } },
  e2e_status: { result: status },
  e2e_required: { result: false },
  security_sessions: { result: [] },
});
const link = (id, name, platform) => ({
  id, new_device_id: "00000000-0000-4000-8000-0000000000d1", device_name: name, platform, answered: false,
  created_at: "2026-12-27T05:00:00.000Z", expires_at: "2026-12-27T05:10:00.000Z",
});
const both = async (page, shot, name) => {
  await shot(name);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};
const dialog = (page) => page.locator('[role="dialog"], [role="alertdialog"]').last();
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
async function shell(page) {
  await page.locator("aside.side").waitFor();
  await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" }));
}

function newComputerCase(lang) {
  const d = DICT[lang], tag = lang;
  return {
    name: `link this computer in ${lang === "ar" ? "Arabic" : "English"}: the code, then the history coming over`,
    script: {
      ...base(lang, "needs_recovery"),
      e2e_link_begin: { result: { link_id: "00000000-0000-4000-8000-0000000000f1", code: "482913", expires_at: "x" } },
      e2e_link_step: { result: "waiting" },
      e2e_link_moved: { result: { done: 6200, total: 10000 } },
    },
    async run(page, { shot }) {
      await shell(page);
      await dialog(page).getByRole("button", { name: d["e2e.useOtherComputer"] }).click();
      const code = page.getByTestId("link-code");
      await code.getByText("482 913").waitFor();
      assert.equal(await code.getAttribute("dir"), "ltr");
      assert.equal(await code.getAttribute("translate"), "no");
      await dialog(page).getByText(d["e2e.linkWhere"]).waitFor();
      await both(page, shot, `link-code-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_link_step = { result: "moving" }; });
      await page.getByTestId("link-moving").waitFor();
      await dialog(page).getByText(d["e2e.linkMoving"]).waitFor();
      await dialog(page).getByRole("button", { name: d["e2e.linkSkip"] }).waitFor();
      assert.equal(await dialog(page).locator(".dlg-head button").count(), 0, "no close control during the move");
      await both(page, shot, `link-moving-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_link_step = { result: "done" }; window.__VY_SCRIPT__.e2e_status = { result: "ready" }; });
      await page.locator(".toast").getByText(d["e2e.linked"]).waitFor();
    },
  };
}

function oldComputerCase(lang) {
  const d = DICT[lang], tag = lang;
  return {
    name: `link a device in ${lang === "ar" ? "Arabic" : "English"}: two waiting, the code typed, the words once, the move`,
    script: {
      ...base(lang, "ready"),
      e2e_links: { result: [link("00000000-0000-4000-8000-0000000000a1", "", "android"), link("00000000-0000-4000-8000-0000000000a2", "Office desk", "linux")] },
      e2e_link_approve: { reject: { code: "e2e.need_recovery_words", request_id: null } },
      e2e_link_approve_step: { result: "waiting" },
      e2e_link_moved: { result: { done: 2400, total: 10000 } },
    },
    async run(page, { shot }) {
      await shell(page);
      await page.keyboard.press("Control+Comma");
      await page.locator(".st-nav").getByRole("button", { name: d["settings.security"] }).click();
      await page.getByTestId("link-computer").click();
      const dlg = dialog(page);
      await dlg.getByText(d["e2e.newPhone"]).waitFor();
      await dlg.getByText("Office desk").waitFor();
      const field = page.getByTestId("approve-code");
      await field.pressSequentially("48-29 1a37");
      assert.equal(await field.inputValue(), "482 913");
      await dlg.getByText(d["e2e.approveWarn"]).waitFor();
      await both(page, shot, `approve-code-${tag}`);
      await dlg.getByRole("button", { name: d["e2e.approve"], exact: true }).click();
      const words = dlg.locator("textarea#e2e-approve-words");
      await words.waitFor();
      await dlg.getByText(d["e2e.approveNeedsWords"]).waitFor();
      await words.fill("abandon ability able about above absent absorb abstract absurd abuse access accident");
      await both(page, shot, `approve-words-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_link_approve = { result: null }; });
      await dlg.getByRole("button", { name: d["e2e.approve"], exact: true }).click();
      const sent = (await argsOf(page, "e2e_link_approve")).at(-1);
      assert.equal(sent.code, "482913");
      assert.equal(sent.linkId, "00000000-0000-4000-8000-0000000000a1");
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_link_approve_step = { result: "moving" }; });
      await page.getByTestId("approve-moving").waitFor();
      await dlg.getByText(d["e2e.approveMoving"]).waitFor();
      await dlg.getByRole("button", { name: d["e2e.approveStop"] }).waitFor();
      await both(page, shot, `approve-moving-${tag}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.e2e_link_approve_step = { result: "done" }; });
      await page.locator(".toast").getByText(d["e2e.linkApproved"]).waitFor();
    },
  };
}

export const deviceLinkCases = [newComputerCase("en"), newComputerCase("ar"), oldComputerCase("en"), oldComputerCase("ar")];
