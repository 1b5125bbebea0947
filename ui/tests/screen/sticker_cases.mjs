import assert from "node:assert/strict";

// The sticker panel fixture (tests/fixture/stickers.html): recently sent and two packs.
export const stickerCases = [
  {
    name: "sticker panel, English",
    path: "fixture/stickers.html?lang=en",
    async run(page, { shot }) {
      await page.locator(".stkp-cell .stk[data-ready]").first().waitFor();
      const tabs = await page.locator(".stkp-tab").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label")));
      assert.deepEqual(tabs, ["Recently sent", "Animals", "Shapes"]);
      assert.equal(await page.getByRole("region", { name: "Animals" }).getByRole("button").count(), 10);
      await shot("stickers-panel-en");
      await page.getByRole("button", { name: "Shapes" }).click();
      await page.locator('.stkp-tab[aria-current="true"][aria-label="Shapes"]').waitFor();
    },
  },
  {
    name: "sticker panel, Arabic, right to left",
    path: "fixture/stickers.html?lang=ar",
    async run(page, { shot }) {
      await page.locator(".stkp-cell .stk[data-ready]").first().waitFor();
      await page.getByRole("toolbar", { name: "حزم الملصقات" }).waitFor();
      await shot("stickers-panel-ar");
    },
  },
];
