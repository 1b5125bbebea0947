// A shortcut pressed before the shell has taken its keys goes nowhere, as it would for a
// user: it is pressed again until what it opens shows. Only for a shortcut whose second
// press leaves open what the first opened.
export async function pressUntil(page, key, shows) {
  for (let press = 1; ; press++) {
    await page.keyboard.press(key);
    try {
      await shows.waitFor({ timeout: 1000 });
      return;
    } catch (e) {
      if (e.name !== "TimeoutError" || press === 60) throw e;
    }
  }
}
