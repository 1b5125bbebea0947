// The sticker studio fixture (tests/fixture/studio.html): the page, a new pack, its
// editor, the making dialog with its crop area, the import dialog and the sticker info
// dialog, in English and Arabic.
import assert from "node:assert/strict";

const callsOf = (page, command) =>
  page.evaluate((c) => window.__CALLS__.filter((x) => x.command === c).map((x) => x.args), command);

export const studioCases = [
  {
    name: "sticker studio, English: a new pack filled from picked files",
    path: "fixture/studio.html?lang=en",
    async run(page, { shot }) {
      await page.getByRole("heading", { name: "My packs" }).waitFor();
      await page.getByText("6 stickers · Shared").waitFor();
      const mine = page.locator(`section[aria-labelledby="stk-mine"] .stk-row-title`);
      assert.deepEqual(await mine.allTextContents(), ["Animals", "Office days"]);
      await page.getByText("6 stickers · Shared").waitFor();
      // The company pack in the picker cannot be taken out; the first row cannot move up.
      await page.getByRole("button", { name: "Move Company up" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Move Company up" }).isDisabled(), true);
      assert.equal(await page.getByRole("button", { name: "Take Company out of my picker" }).count(), 0);
      await page.getByRole("button", { name: "Move Animals up" }).click();
      assert.deepEqual((await callsOf(page, "stickers_reorder")).at(-1), { ids: ["p1", "p3", "p2"] });
      // Shared packs: the company pack is in everyone's picker, another can be added.
      await page.getByText("Happy cats").waitFor();
      await page.getByText("In everyone's picker").first().waitFor();
      await shot("stickers-studio-en");

      await page.getByRole("button", { name: "New pack" }).click();
      const dialog = page.getByRole("dialog", { name: "New pack" });
      const create = dialog.getByRole("button", { name: "Create" });
      await dialog.getByLabel("Pack name").fill("   ");
      assert.equal(await create.isDisabled(), true);
      await dialog.getByLabel("Pack name").fill(" Dogs ");
      await dialog.getByLabel("Pack name").press("Enter");
      assert.deepEqual((await callsOf(page, "sticker_pack_create")).at(-1), { title: "Dogs", visibility: "private" });
      const editor = page.getByRole("dialog", { name: "Edit pack" });
      await editor.waitFor();
      assert.equal(await editor.getByLabel("Pack name").inputValue(), "Dogs");
      await shot("stickers-editor-en");

      // Renaming to spaces puts the title back and sends nothing.
      await editor.getByLabel("Pack name").fill("  ");
      await editor.getByLabel("Pack name").press("Enter");
      assert.equal(await editor.getByLabel("Pack name").inputValue(), "Dogs");
      assert.equal((await callsOf(page, "sticker_pack_update")).length, 0);

      await editor.getByRole("button", { name: "Add stickers" }).click();
      const making = page.getByRole("dialog", { name: "Sticker 1 of 2" });
      await making.waitFor();
      const area = making.getByRole("slider", { name: "Crop area" });
      await area.waitFor();
      assert.equal(await area.getAttribute("aria-valuetext"), "1024 × 768");
      await area.focus();
      await page.keyboard.press("Alt+ArrowLeft");
      assert.equal(await area.getAttribute("aria-valuetext"), "1014 × 768");
      await page.keyboard.press("Shift+ArrowLeft");  // moving keeps the size
      assert.equal(await area.getAttribute("aria-valuetext"), "1014 × 768");
      // The making dialog takes the editor's place; its emoji picker shows whole, within
      // the dialog's body rather than cut off by it.
      await page.waitForFunction(() => document.querySelectorAll(".dlg").length === 1);
      await making.getByRole("button", { name: "Choose an emoji" }).click();
      await page.locator(".stk-emoji-pop .emoji-picker").waitFor();
      await page.waitForFunction(() => {
        const pop = document.querySelector(".stk-emoji-pop").getBoundingClientRect();
        const body = document.querySelector(".stk-emoji-pop").closest(".dlg-body").getBoundingClientRect();
        return pop.height > 200 && pop.top >= body.top - 1 && pop.bottom <= body.bottom + 1;
      });
      await page.getByRole("button", { name: "dog face" }).click();
      await making.getByRole("button", { name: "Emoji 🐶, change" }).waitFor();
      await shot("stickers-making-en");
      await making.getByRole("button", { name: "Add to pack" }).click();

      const second = page.getByRole("dialog", { name: "Sticker 2 of 2" });
      await second.getByText("Animations are added as they are.").waitFor();
      const staged = await page.evaluate(() => window.__CALLS__.filter((x) => x.command === "files_stage_bytes").length);
      assert.equal(staged, 1);
      assert.deepEqual((await callsOf(page, "files_unstage"))[0], { token: "pic-1" });
      const added = await callsOf(page, "sticker_add");
      assert.equal(added[0].token, "made-1");
      assert.equal(added[0].emoji, "🐶");
      await second.getByRole("button", { name: "Add to pack" }).click();
      await second.waitFor({ state: "detached" });
      assert.deepEqual((await callsOf(page, "sticker_add"))[1].token, "anim-1");
      assert.equal((await callsOf(page, "sticker_add"))[1].emoji, "");
      await editor.getByText("🐶").waitFor();
    },
  },
  {
    name: "sticker studio, Arabic, right to left, with the import dialog",
    path: "fixture/studio.html?lang=ar",
    async run(page, { shot }) {
      await page.locator("#stk-mine").waitFor();
      await page.getByText("قطط سعيدة").waitFor();
      await shot("stickers-studio-ar");
      await page.getByRole("button", { name: "استيراد من تيليغرام" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      const go = dialog.locator(".dlg-foot button.btn-primary");
      const fields = dialog.locator("input");
      await fields.nth(0).fill("https://t.me/addstickers/Cats");
      await fields.nth(1).fill("123456:AAbbCCddEEffGGhhIIjjKKllMMnnOOpp");
      assert.equal(await fields.nth(1).getAttribute("type"), "password");
      assert.equal(await go.isDisabled(), true);  // the rights switch is off
      await dialog.getByRole("switch").first().click();
      assert.equal(await go.isDisabled(), false);
      await shot("stickers-import-ar");
    },
  },
  {
    name: "sticker info dialog, English",
    path: "fixture/studio.html?lang=en&view=info",
    async run(page, { shot }) {
      await page.getByRole("button", { name: "Sticker 🐱. View its pack" }).click();
      const dialog = page.getByRole("dialog", { name: "Happy cats" });
      await dialog.getByText("5 stickers").waitFor();
      await dialog.getByRole("button", { name: "Add to my stickers" }).click();
      assert.deepEqual((await callsOf(page, "sticker_pack_added")).at(-1), { id: "p4", on: true });
      await dialog.getByRole("button", { name: "Take out of my stickers" }).waitFor();
      await shot("stickers-info-en");
    },
  },
];
