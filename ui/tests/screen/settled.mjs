// What moves stands still before a screenshot: the fonts are in and the transitions and
// finite animations running now have ended (bounded, as it only decides the picture).
export async function settled(page) {
  await page.evaluate(() => Promise.race([
    document.fonts.ready.then(() => Promise.all(document.getAnimations()
      .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().endTime !== Infinity)
      .map((a) => a.finished.catch(() => {})))),
    new Promise((r) => setTimeout(r, 5000)),
  ]));
}
