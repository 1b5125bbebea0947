// Browser benchmark of the chat screens: the time to render a chat list of 1,000 chats and
// the frames over 16 ms while a timeline of 5,000 messages is scrolled. It prints; it never fails.
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.resolve(here, "../../ui");
const require = createRequire(path.join(ui, "package.json"));
const { chromium } = require("playwright-core");
const { serveFixture } = await import(pathToFileURL(path.join(ui, "tests/fixture/serve.mjs")).href);

const runs = Number(process.env.VY_BENCH_RUNS ?? 5);
const server = http.createServer((req, res) => { if (!serveFixture(req, res)) { res.writeHead(404); res.end(); } });
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/fixture/bench.html`;
const browser = await chromium.launch({ executablePath: process.env.VY_CHROMIUM ?? "/usr/bin/chromium", args: ["--disable-gpu", "--no-first-run"] });
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];

try {
  const list = [], slow = [], frameCounts = [], worst = [];
  for (let i = 0; i < runs; i++) {
    const page = await (await browser.newContext({ viewport: { width: 1200, height: 800 } })).newPage();
    await page.goto(url);
    await page.waitForFunction(() => typeof window.benchList === "function");
    list.push(await page.evaluate(() => window.benchList(1000)));
    await page.evaluate(() => window.benchTimeline(5000));
    const frames = await page.evaluate(() => window.scrollFrames(4000));
    slow.push(frames.filter((f) => f > 16.7).length);
    frameCounts.push(frames.length);
    worst.push(Math.max(...frames));
    await page.context().close();
  }
  console.log(`chat list of 1,000 chats: first render ${median(list).toFixed(1)} ms (median of ${runs}; goal under 50 ms)`);
  console.log(`timeline of 5,000 messages scrolled: ${median(slow)} frames over 16 ms of ${median(frameCounts)} (median; goal none), longest frame ${median(worst).toFixed(1)} ms`);
} finally {
  await browser.close();
  server.close();
}
