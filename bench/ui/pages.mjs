// What the UI benchmarks share: a server for a built UI folder, a page of it against the
// scripted core (bench_bridge.js), and the chat with 10,000 unread messages ready to open.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const bridge = fs.readFileSync(path.join(here, "bench_bridge.js"), "utf8");
const log = (...a) => { if (process.env.VY_BENCH_VERBOSE) console.error(...a); };
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".woff": "font/woff", ".json": "application/json" };

/** Serves a built UI folder on a free loopback port; resolves to the server. */
export function serve(dist) {
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, "http://x");
    let file = path.join(dist, path.normalize(u.pathname));
    if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(dist, "index.html");
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((r) => server.listen(0, "127.0.0.1", () => r(server)));
}

// in the page: resolves with the time once a frame has passed and the main thread is idle
const IDLE = `window.__idle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(() => requestIdleCallback(() => r(performance.now()), { timeout: 5000 }), 0)));`;

/** The window signed in, with n chats set up in the core (window.__items, not yet sent). */
export async function page(browser, url, n, first) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const p = await ctx.newPage();
  p.on("crash", () => log("page crashed"));
  p.on("pageerror", (e) => log("page error", e.message));
  await p.addInitScript(bridge);
  await p.addInitScript(IDLE);
  await p.goto(url, { waitUntil: "load" });
  await p.locator(".win").waitFor();
  await p.evaluate(([n, first]) => { window.__items = window.__bench.setup(n, first); }, [n, first]);
  return p;
}

/** The list shown with its first chat 10,000 messages unread past the first page, ready to
 * open: once the window is done with its start (the later screens in, which hold the chat
 * pane), or, early, as soon as the list is drawn, the pane's screens maybe still loading. */
export async function unreadReady(browser, url, early) {
  const p = await page(browser, url, 20, { last: 10100, read: 100 });
  await p.evaluate(() => window.__bench.list(window.__items));
  await p.locator(".rows-scroll .row").first().waitFor();
  await p.evaluate(early ? () => window.__idle() : () => window.__bench.afterScreens());
  return p;
}
