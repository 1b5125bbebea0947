// The block and report dialogs, the people picker and the own link (the people
// fixture), in English and Arabic. Screenshots also go to build/artifacts/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const artifacts = path.resolve(here, "../../../build/artifacts");
fs.mkdirSync(artifacts, { recursive: true });

const BOB = "00000000-0000-4000-8000-0000000000b0";
const CHAT = "00000000-0000-4000-8000-0000000000c1";
const qr = `<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="203" height="203" viewBox="0 0 203 203"><path fill="#fff" d="M0 0h203v203H0z"/><path fill="#000" d="M28 28h49v49H28zM126 28h49v49h-49zM28 126h49v49H28zM98 98h14v14H98z"/></svg>`;
const msg = (n, body, extra = {}) => ({ id: `00000000-0000-4000-8000-0000000000e${n}`, conversation_id: CHAT, seq: n, sender_id: BOB, kind: "text", body, attachments: [], ...extra });
const script = (ar) => ({
  report_preview: { result: [msg(1, ar ? "مرحبا، هل لديك دقيقة؟" : "hey, got a minute?"),
    msg(2, ar ? "أرسل لي كلمة المرور الآن" : "send me your password now", { attachments: [{ id: "a1" }, { id: "a2" }] })] },
  people_find: { reject: { code: "user.not_found", request_id: null } },
  people_my_link: { result: "https://chat.example.com/u/noor" },
  people_my_link_qr: { result: `data:image/svg+xml;base64,${Buffer.from(qr).toString("base64")}` },
});
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const both = async (page, shot, name) => {
  await shot(name);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};

function peopleCase(lang, words) {
  return {
    name: `people dialogs and picker in ${lang === "ar" ? "Arabic" : "English"}`,
    path: `fixture/people.html?lang=${lang}`,
    script: script(lang === "ar"),
    async run(page, { shot }) {
      // The own link with its QR code.
      await page.locator(".my-link-qr").waitFor();
      await page.getByText("https://chat.example.com/u/noor").waitFor();

      // Picker: a contact by name, a lookup that finds nobody, then one that finds someone.
      const field = page.getByLabel(words.find);
      await field.fill(lang === "ar" ? "أليس" : "brown");
      await page.locator(".picker-list .picker-row").first().waitFor();
      assert.equal(await page.locator(".picker-list .picker-row").count(), 1);
      await field.fill("@zed");
      await page.getByText(words.notFound).waitFor();
      await page.evaluate(() => { window.__VY_SCRIPT__.people_find = { result: { id: "00000000-0000-4000-8000-0000000000b9", username: "bo", display_name: "Bo Lind" } }; });
      await field.fill("bo");
      await page.getByRole("button", { name: /@bo/ }).first().waitFor();
      assert.deepEqual(await argsOf(page, "people_find"), [{ query: "zed" }]);
      await field.press("Enter");
      await page.getByText("Bo Lind").waitFor();
      await page.locator(".picker-list .picker-row", { hasText: "Bo Lind" }).click();
      await page.locator(".chip", { hasText: "Bo Lind" }).waitFor();
      await field.fill("");
      await page.locator(".picker-row[disabled]", { hasText: words.excluded }).waitFor();
      await both(page, shot, `people-picker-${lang}`);

      // Report a message: the preview, the reported mark, then the send.
      await page.getByRole("button", { name: "report message" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText(words.attachments).waitFor();
      const send = dialog.getByRole("button", { name: words.send });
      assert.equal(await send.isDisabled(), true);
      await both(page, shot, `people-report-message-${lang}`);
      await dialog.getByLabel(words.reason).check();
      await dialog.getByRole("textbox").fill("  repeated  ");
      await dialog.getByRole("checkbox").check();
      await send.click();
      await dialog.waitFor({ state: "detached" });
      const [previewArgs] = await argsOf(page, "report_preview");
      assert.equal(previewArgs.draft.reason, "spam");
      assert.deepEqual((await argsOf(page, "report_send"))[0], { draft: {
        conversation_id: CHAT, message_id: "00000000-0000-4000-8000-0000000000e2", user_id: null, reason: "harassment",
        comment: "repeated", block: true, context_ids: ["00000000-0000-4000-8000-0000000000e1", "00000000-0000-4000-8000-0000000000e2"],
      } });
      await page.getByText(words.sentBlocked).waitFor();

      // A person report whose preview fails reads as nothing loaded.
      await page.evaluate(() => { window.__VY_SCRIPT__.report_preview = { reject: { code: "network.offline", request_id: null } }; });
      await page.getByRole("button", { name: "report person" }).click();
      await page.getByText(words.noMessages).waitFor();
      await both(page, shot, `people-report-person-${lang}`);

      // Asking for the block closes the report; a refused block keeps the dialog.
      await page.evaluate(() => { window.__VY_SCRIPT__.people_block = { reject: { code: "block.self", request_id: null } }; });
      await page.evaluate((id) => window.__safety.getState().askBlock({ userId: id, name: document.documentElement.lang === "ar" ? "بلال" : "Bob Stone" }), BOB);
      const confirm = page.getByRole("alertdialog");
      await confirm.waitFor();
      assert.equal(await page.getByRole("dialog").count(), 0);
      await confirm.getByRole("button", { name: words.block, exact: true }).click();
      await confirm.getByText(words.blockSelf).waitFor();
      await both(page, shot, `people-block-${lang}`);
      await page.evaluate(() => { window.__VY_SCRIPT__.people_block = { result: null }; });
      await confirm.getByRole("button", { name: words.block, exact: true }).click();
      await confirm.waitFor({ state: "detached" });
      await page.getByText(words.blocked).waitFor();
      assert.deepEqual((await argsOf(page, "people_block")).at(-1), { userId: BOB });
    },
  };
}

export const peopleCases = [
  peopleCase("en", {
    find: "Find people", notFound: "No one has the username @zed.", excluded: "Already in the group",
    attachments: "Attachments: 2", send: "Send report", reason: "Harassment or bullying",
    sentBlocked: "Thanks. Bob Stone is blocked and the Velko team will look at your report.",
    noMessages: "No messages from this chat are loaded here, so only your report is sent.",
    block: "Block", blockSelf: "You can't block yourself.", blocked: "Bob Stone is blocked.",
  }),
  peopleCase("ar", {
    find: "ابحث عن أشخاص", notFound: "لا أحد لديه اسم المستخدم ‎@zed.", excluded: "في المجموعة بالفعل",
    attachments: "المرفقات: 2", send: "إرسال البلاغ", reason: "مضايقة أو تنمّر",
    sentBlocked: "شكرًا. تم حظر بلال وسيطّلع فريق فيلكو على بلاغك.",
    noMessages: "لم تُحمَّل هنا أي رسائل من هذه الدردشة، لذا يُرسل بلاغك وحده.",
    block: "حظر", blockSelf: "لا يمكنك حظر نفسك.", blocked: "تم حظر بلال.",
  }),
];
