// The two halves of bench/ui/program_memory, with the fake service's API as bob (its CA
// in NODE_EXTRA_CA_CERTS):
//
//   node soak.mjs seed API ALICE_ID
//     makes VY_BIG_CHATS groups with alice (3) of VY_BIG_N messages (10000) and
//     VY_SMALL_CHATS groups (5) of one message; prints bob's groups' ids, one a line,
//     the demo group first.
//   node --experimental-websocket soak.mjs soak API HOST:PORT PROGRAM_PID WINDOW_ID < ids
//     through WebKit's remote inspector at HOST:PORT, opens the demo group with a click
//     (xdotool, DISPLAY set), then sends VY_RATE messages a second (2) round the chats
//     for VY_SOAK_MIN minutes (30); every VY_SAMPLE_S s (20) a full collection in the web
//     process, then a line: minutes, the web process's USS and the tree's (each the least
//     of three reads a second apart, from 2 s after the collection), the JS heap,
//     the document's elements, messages sent. Last line: the slopes from VY_WARMUP_S
//     (140) on. The JS heap is the page's resource usage as the inspector's Memory
//     domain gives it (its "javascript" share), read after the collection.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import { openInspector } from "./inspector.mjs";

const [mode, api, ...rest] = process.argv.slice(2);
const env = (name, fallback) => Number(process.env[name] ?? fallback);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (...a) => console.error("   ", ...a);
// each line to stdout and, as it comes, to stderr: a soak is long
const say = (line) => { console.log(line); console.error(`    ${line}`); };
const debug = (...a) => { if (process.env.VY_BENCH_VERBOSE) console.error("    ..", ...a); };

async function call(method, path, token, body) {
  for (let attempt = 0; ; attempt++) {
    try {
      const r = await fetch(`${api}${path}`, {
        method, headers: { "content-type": "application/json", ...(token ? { authorization: `Bearer ${token}` } : {}) },
        body: body ? JSON.stringify(body) : undefined,
      });
      const text = await r.text();
      if (r.ok || attempt >= 3) return text ? JSON.parse(text) : {};
    } catch (e) {
      if (attempt >= 3) throw e;
    }
    await sleep(200 * (attempt + 1));
  }
}
const bobToken = async () => (await call("POST", "/v1/auth/login", null, { username: "bob", password: "bob-demo-1" })).token;
const post = (token, chat, text) =>
  call("POST", `/v1/conversations/${chat}/messages`, token, { client_msg_id: randomUUID(), kind: "text", body: text });
const groups = async (token) => {
  const r = await call("GET", "/v1/conversations", token);
  const items = r.items ?? r.conversations ?? (Array.isArray(r) ? r : []);
  return items.filter((c) => c.kind === "group");
};

if (mode === "seed") {
  const [aliceId] = rest;
  const token = await bobToken();
  const demo = (await groups(token))[0]?.id;
  const ids = demo ? [demo] : [];
  const bigN = env("VY_BIG_N", 10000);
  const t0 = Date.now();
  for (let j = 1; j <= env("VY_BIG_CHATS", 3); j++) {
    const g = await call("POST", "/v1/conversations", token, { kind: "group", title: `Soak big ${j}`, member_ids: [aliceId] });
    ids.push(g.id);
    // a few sends at once: the service keeps their order by its own seq
    let next = 1;
    await Promise.all(Array.from({ length: 8 }, async () => {
      for (let i; (i = next++) <= bigN;) await post(token, g.id, `Old message ${i} of big group ${j}, long enough to look like a line of chat`);
    }));
  }
  for (let j = 1; j <= env("VY_SMALL_CHATS", 5); j++) {
    const g = await call("POST", "/v1/conversations", token, { kind: "group", title: `Soak small ${j}`, member_ids: [aliceId] });
    ids.push(g.id);
    await post(token, g.id, `First of small group ${j}`);
  }
  log(`seeded ${ids.length} chats in ${((Date.now() - t0) / 1000).toFixed(0)} s`);
  console.log(ids.filter(Boolean).join("\n"));
  process.exit(0);
}

// --- the soak
const [hostPort, progPid, win] = rest;
const chats = readFileSync(0, "utf8").split("\n").map((s) => s.trim()).filter(Boolean);
const minutes = env("VY_SOAK_MIN", 30), rate = env("VY_RATE", 2), sampleS = env("VY_SAMPLE_S", 20), warmupS = env("VY_WARMUP_S", 140);
setTimeout(() => { console.log("soak: ran past its time"); process.exit(0); }, (minutes * 60 + 600) * 1000).unref();

let memory = null;  // the last resource-usage record of the Memory domain
const page = await openInspector(hostPort, (method, params) => {
  if (method === "Memory.trackingUpdate") memory = params.event;
});
if (!page) { console.log("soak: no inspectable page"); process.exit(0); }
const { send, evaluate } = page;
async function until(expression, ms = 30000) {
  const t0 = Date.now();
  for (;;) {
    const v = await evaluate(expression);
    if (v !== undefined && v !== null && v !== false) return v;
    if (Date.now() - t0 > ms) return null;
    await sleep(100);
  }
}

// the program's processes: pid -> [parent, name]
function tree(root) {
  const procs = new Map();
  for (const d of spawnSync("ls", ["/proc"], { encoding: "utf8" }).stdout.split("\n")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      procs.set(Number(d), [parent, name]);
    } catch { /* gone */ }
  }
  const inTree = (p) => { for (let q = p, n = 0; q > 1 && n < 64; q = procs.get(q)?.[0] ?? 0, n++) if (q === root) return true; return false; };
  return [...procs].filter(([p]) => inTree(p)).map(([p, [, name]]) => ({ pid: p, name }));
}
function ussKiB(pid) {
  try {
    const t = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const kb = (k) => Number(new RegExp(`^${k}:\\s+(\\d+)`, "m").exec(t)?.[1] ?? 0);
    return kb("Private_Clean") + kb("Private_Dirty");
  } catch { return 0; }
}

// VY_SOAK_PLAIN=1: no collection and no memory tracking, to see what the inspector's own
// work adds
const plain = !!process.env.VY_SOAK_PLAIN;
const memoryDomain = !plain && !(await send("Memory.startTracking")).error;
const rowAt = (name) => `(() => { const r = [...document.querySelectorAll(".rows-scroll .row")].find((x) => /${name}/.test(x.textContent));
  if (!r) return null; const b = r.getBoundingClientRect(); return Math.round(b.left + b.width / 2) + " " + Math.round(b.top + b.height / 2); })()`;
const at = await until(rowAt("Demo group"), 60000);
if (!at) { console.log("soak: no row of the demo group"); process.exit(0); }
spawnSync("xdotool", ["mousemove", "--window", win, ...at.split(" "), "click", "1"], { stdio: "ignore" });
if (!(await until(`!!document.querySelector("section.chat .tl-row")`))) log("the demo group's timeline did not show");

const token = await bobToken();
const t0 = Date.now();
let sent = 0, stop = false;
const traffic = (async () => {
  while (!stop) {
    const chat = chats[sent % chats.length];
    sent++;
    await post(token, chat, `Soak message ${sent}: a line of chat of about the length people write, with a few words more`);
    const next = t0 + (sent * 1000) / rate;
    const wait = next - Date.now();
    if (wait > 0) await sleep(wait);
  }
})();

const samples = [];
say("min   web_uss_MiB  tree_uss_MiB  js_heap_MiB  elements  sent");
for (let k = 0; ; k++) {
  const due = t0 + k * sampleS * 1000;
  if (due > t0 + minutes * 60000) break;
  if (due > Date.now()) await sleep(due - Date.now());
  debug("gc");
  if (!plain) await send("Heap.gc");
  await sleep(2000);  // the collection's sweep and the allocator's scavenge
  // the least of three reads a second apart: pages a message's work holds for a moment
  // are not what the process keeps
  const procs = tree(Number(progPid));
  const web = procs.filter((p) => /^WebKitWebProces/.test(p.name));
  let webUss = Infinity, treeUss = Infinity;
  for (let j = 0; j < 3; j++) {
    if (j) await sleep(1000);
    webUss = Math.min(webUss, web.reduce((n, p) => n + ussKiB(p.pid), 0) / 1024);
    treeUss = Math.min(treeUss, procs.reduce((n, p) => n + ussKiB(p.pid), 0) / 1024);
  }
  debug("elements");
  const elements = await evaluate("document.getElementsByTagName('*').length");
  let heap = NaN;
  const pastWarmup = (Date.now() - t0) / 1000 >= warmupS;
  if (memoryDomain && memory) {
    heap = (memory.categories.find((c) => c.type === "javascript")?.size ?? NaN) / 1048576;
  }
  const min = (Date.now() - t0) / 60000;
  samples.push({ min, webUss, treeUss, heap, elements, pastWarmup });
  say(`${min.toFixed(2).padStart(5)} ${webUss.toFixed(1).padStart(12)} ${treeUss.toFixed(1).padStart(13)} ${heap.toFixed(1).padStart(12)} ${String(elements).padStart(9)} ${String(sent).padStart(5)}`);
}
stop = true;
await traffic;

function slope(points) {
  const p = points.filter(([x, y]) => Number.isFinite(x) && Number.isFinite(y));
  if (p.length < 2) return NaN;
  const mx = p.reduce((n, [x]) => n + x, 0) / p.length, my = p.reduce((n, [, y]) => n + y, 0) / p.length;
  const sxy = p.reduce((n, [x, y]) => n + (x - mx) * (y - my), 0), sxx = p.reduce((n, [x]) => n + (x - mx) ** 2, 0);
  return sxx > 0 ? sxy / sxx : NaN;
}
const w = samples.filter((s) => s.pastWarmup);
const range = (f) => `${Math.min(...w.map(f)).toFixed(1)}-${Math.max(...w.map(f)).toFixed(1)}`;
say(`uss_slope=${slope(w.map((s) => [s.min, s.webUss])).toFixed(3)} MiB/min (web process, ${range((s) => s.webUss)} MiB)` +
  ` tree_slope=${slope(w.map((s) => [s.min, s.treeUss])).toFixed(3)} heap_slope=${slope(w.map((s) => [s.min, s.heap])).toFixed(3)}` +
  ` elements_slope=${slope(w.map((s) => [s.min, s.elements])).toFixed(1)}/min;` +
  ` the web process's in the later half ${slope(w.slice(Math.floor(w.length / 2)).map((s) => [s.min, s.webUss])).toFixed(3)};` +
  ` ${w.length} samples from ${warmupS} s, ${sent} messages`);
process.exit(0);
