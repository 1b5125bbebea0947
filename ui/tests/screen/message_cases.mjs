import assert from "node:assert/strict";

// The message fixture (tests/fixture): every kind of message in one timeline.
async function ready(page) {
  await page.locator(".bubble").first().waitFor();
  await page.locator(".rt-panel .hljs").waitFor();
  // A sticker loads once it is near the screen.
  await page.locator(".stk").first().scrollIntoViewIfNeeded();
  await page.locator(".stk[data-ready] .stk-media svg").waitFor();
  // The waveform is computed once the player has been on screen.
  await page.locator(".vp").scrollIntoViewIfNeeded();
  await page.waitForFunction(() => document.querySelectorAll(".wv > span").length === 40
    && new Set([...document.querySelectorAll(".wv > span")].map((r) => r.style.height)).size > 3);
  await page.locator(".fixture-timeline").evaluate((el) => { el.scrollTop = 0; });
}

export const messageCases = [
  {
    name: "media viewer opened from an album, English",
    path: "fixture/?lang=en",
    async run(page, { shot }) {
      await page.locator(".bubble").first().waitFor();
      const album = page.locator('[role=group][aria-label="Album, 2 photos"]');
      await album.scrollIntoViewIfNeeded();
      await album.locator(".pic-img").first().waitFor();
      await shot("album");
      await album.locator('[data-attachment-id="pic-1"]').click();
      await page.locator(".mv .mv-full[data-loaded]").waitFor();
      assert.equal(await page.locator(".mv-count").textContent(), "1 of 2");
      await shot("media-viewer");
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.locator(".mv-count").textContent(), "2 of 2");
      assert.equal(await page.locator(".mv-next").count(), 0);
      // Closing an unzoomed picture takes it back to its place in the album first, its
      // timeline picture hidden meanwhile; a second Escape then changes nothing. The flight
      // may end before any check could run, so what it showed is recorded as it happens.
      await album.locator('[data-attachment-id="pic-2"]').evaluate((el) => {
        window.__hiddenUnderViewer = false;
        new MutationObserver(() => {
          if (el.style.visibility === "hidden" && document.querySelector(".mv")) window.__hiddenUnderViewer = true;
        }).observe(el, { attributes: true, attributeFilter: ["style"] });
      });
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
      await page.locator(".mv").waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => window.__hiddenUnderViewer), true, "the timeline picture was not hidden while the viewer flew back");
      assert.equal(await album.locator('[data-attachment-id="pic-2"]').evaluate((el) => el.style.visibility), "");

      // Ctrl+wheel (a touchpad's pinch) zooms at the pointer; a zoomed picture closes at once.
      await album.locator('[data-attachment-id="pic-1"]').click();
      await page.locator(".mv .mv-full[data-loaded]").waitFor();
      await page.locator(".mv").evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
      const stage = await page.locator(".mv-img").boundingBox();
      await page.mouse.move(stage.x + stage.width / 2, stage.y + stage.height / 2);
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, -120);
      await page.keyboard.up("Control");
      await page.locator(".mv-img[data-zoomed]").waitFor();
      await page.keyboard.press("Escape");
      assert.equal(await page.locator(".mv").count(), 0);
    },
  },
  {
    name: "message timeline with every kind of message, English",
    path: "fixture/?lang=en",
    async run(page, { shot }) {
      await ready(page);
      assert.equal(await page.locator(".rt-link").first().textContent(), "https://example.test/releases/2.4");
      assert.equal(await page.locator(".rt-mention").first().textContent(), "@noor");
      assert.equal(await page.locator('[data-copy-kind="phone"]').first().getAttribute("data-copy"), "+4915123456789");
      assert.equal(await page.locator('.rt-number[data-copy="DE89370400440532013000"]').count(), 1);
      await page.getByText("This message was deleted.").waitFor();
      await page.getByText("Deleted by an admin.").waitFor();
      await page.getByText("Encrypted message. This device can't read it.").waitFor();
      await page.getByText("Slow mode is on: wait 30 seconds between messages. Try again in a moment.").waitFor();
      assert.equal(await page.locator(".poll-opt").count(), 3);
      // The highlighted code went through the highlighter's escaping: the quotes are text.
      assert.ok((await page.locator(".rt-panel code").first().textContent()).includes('"ok".length'));
      await shot("messages-en");
      await page.locator(".fixture-timeline").evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await shot("messages-en-end");
      // One vote is counted as one, not as "1 votes".
      await page.getByRole("radio", { name: "Falafel place, 1 vote" }).waitFor();
      // Voting moves the count at once and sends the choice.
      await page.getByRole("radio", { name: /Falafel place/ }).click();
      await page.getByRole("radio", { name: "Falafel place, 2 votes" }).waitFor();
      const vote = await page.evaluate(() => window.__VY_CALLS__.find((c) => c.command === "chat_vote"));
      assert.deepEqual(vote.args.choices, [1]);
      // The menu of a message.
      await page.locator(".fixture-timeline").evaluate((el) => { el.scrollTop = 0; });
      await page.locator(".bubble").nth(2).click({ button: "right" });
      const menu = page.getByRole("menu", { name: "Message options" });
      await menu.waitFor();
      const box = await menu.boundingBox();
      assert.ok(box && box.y >= 0 && box.y < 760, `menu on screen, got ${JSON.stringify(box)}`);
      assert.equal(await menu.getByRole("menuitem", { name: "Reply in thread" }).count(), 1);
      // More reactions is drawn, not a character an emoji font may lack.
      assert.equal(await menu.getByRole("menuitem", { name: "More reactions" }).locator("svg").count(), 1);
      await shot("messages-en-menu");
      await page.keyboard.press("Escape");
      // Someone else's sticker stands free as one's own does: no bubble, no ring.
      const sticker = page.locator(".msg-row.other .bubble-sticker").first();
      await sticker.scrollIntoViewIfNeeded();
      const look = await sticker.evaluate((el) => { const st = getComputedStyle(el); return [st.backgroundColor, st.boxShadow]; });
      assert.deepEqual(look, ["rgba(0, 0, 0, 0)", "none"]);
    },
  },
  {
    name: "message timeline, Arabic, right to left",
    path: "fixture/?lang=ar",
    async run(page, { shot }) {
      await ready(page);
      assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
      await page.getByText("حُذفت هذه الرسالة.").waitFor();
      assert.equal(await page.locator('[data-copy="0501234567"]').count(), 1);
      assert.equal(await page.locator(".rt-panel").first().evaluate((el) => getComputedStyle(el).direction), "ltr");
      await shot("messages-ar");
      await page.locator(".fixture-timeline").evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await shot("messages-ar-end");
    },
  },
];
