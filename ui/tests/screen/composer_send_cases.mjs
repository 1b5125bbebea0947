import assert from "node:assert/strict";
import fs from "node:fs";

const DICT = {
  en: JSON.parse(fs.readFileSync(new URL("../../src/i18n/en.json", import.meta.url), "utf8")),
  ar: JSON.parse(fs.readFileSync(new URL("../../src/i18n/ar.json", import.meta.url), "utf8")),
};

// The composer fixture (tests/fixture/composer_send.html): a picked picture is sent and
// its pending message is a picture tile with its progress, not a file card.
const sendPicture = (lang) => ({
  name: `a single picture sent from the composer is a pending picture tile (${lang})`,
  path: `fixture/composer_send.html?lang=${lang}`,
  async run(page, { shot }) {
    await page.getByRole("button", { name: DICT[lang]["composer.attach"], exact: true }).click();
    await page.locator(".tray .chip-thumb").waitFor();
    await page.waitForFunction(() => document.querySelector(".tray .chip-thumb")?.complete);
    await page.locator(".cmp-send").click();
    const tile = page.locator(".pic.pic-one.pic-pending");
    await tile.waitFor();
    await tile.locator("img").waitFor();
    await tile.locator(".pic-up").waitFor();
    assert.equal(await page.locator(".fc").count(), 0, "no file card");
    assert.equal(await tile.locator("[role=progressbar]").getAttribute("aria-valuenow"), "40");
    const sent = await page.evaluate(() => window.__CALLS__.filter((c) => c.command === "chat_send_file").map((c) => c.args.token));
    assert.deepEqual(sent, ["pic-1"]);
    const box = await tile.boundingBox();
    assert.ok(box && box.width > 100 && box.height > 60, `a picture-sized tile, got ${JSON.stringify(box)}`);
    await shot(`pending-picture-${lang}`);
  },
});

export const composerSendCases = [sendPicture("en"), sendPicture("ar")];
