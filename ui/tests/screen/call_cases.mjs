// The call window's screens in the fixture, with the scripted bridge and the scripted
// media client: a group call's tiles and grid, the host's menu (mute, camera off,
// remove), a shared screen and its stop, keys installed per epoch, the device picker,
// the mini strip, the ended state, a guest without host rights, an incoming group call
// and the one-to-one screen. Screenshots also go to build/artifacts/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const artifacts = path.resolve(here, "../../../build/artifacts");
fs.mkdirSync(artifacts, { recursive: true });
const DICT = {
  en: JSON.parse(fs.readFileSync(path.resolve(here, "../../src/i18n/en.json"), "utf8")),
  ar: JSON.parse(fs.readFileSync(path.resolve(here, "../../src/i18n/ar.json"), "utf8")),
};
const iso = (name) => `\u2068${name}\u2069`;
const fill = (s, p = {}) => s.replace(/\{(\w+)\}/g, (m, k) => (k in p ? String(p[k]) : m));

const ANN = "00000000-0000-4000-8000-0000000000a1";
const BOB = "00000000-0000-4000-8000-0000000000b2";
const CAT = "00000000-0000-4000-8000-0000000000c3";
const DAN = "00000000-0000-4000-8000-0000000000d4";
const DEV = "00000000-0000-4000-8000-00000000de01";
const CHAT = "00000000-0000-4000-8000-0000000000f1";
const CALL = "00000000-0000-4000-8000-0000000000e1";
const idOf = (user, n = 1) => `${user}:00000000-0000-4000-8000-00000000de0${n}`;
const b64 = (n) => Buffer.alloc(32, n).toString("base64");

const NAMES = {
  en: { [ANN]: "Ann Lee", [BOB]: "Bob Stone", [CAT]: "Cat Moss", [DAN]: "Dan Park" },
  ar: { [ANN]: "آنا", [BOB]: "بلال", [CAT]: "كريم", [DAN]: "دانة" },
};
const groupCall = (over = {}) => ({
  id: CALL, conversation_id: CHAT, video: true, group: true, status: "active", started_by: ANN, max_participants: 8,
  joined_count: 1, participants: [{ user_id: ANN, state: "joined" }], created_at: "2026-12-27T09:00:00Z", ...over,
});
const keysAt = (epoch, users) => ({
  call_id: CALL, epoch, key_index: epoch % 16, keys: users.map((u, i) => ({ identity: idOf(u), key: b64(epoch * 16 + i + 1) })),
});
const script = (lang, me, over = {}) => ({
  auth_state: { result: { kind: "signed_in", me: { id: me, display_name: NAMES[lang][me] } } },
  call_window_take: { result: { kind: "join", call: groupCall(), chat: { title: lang === "ar" ? "فريق التصميم" : "Design team", photo: null, caller: null } } },
  call_join: { result: { call: groupCall(), url: "wss://media.test/rtc", token: "t", identity: idOf(me), keys: keysAt(3, [ANN, BOB, CAT, DAN]) } },
  chat_members_page: { result: { items: [ANN, BOB, CAT, DAN].map((id) => ({ user: { id, username: id.slice(-2), display_name: NAMES[lang][id], photo: id === CAT ? { id: "photo-cat" } : null }, role: id === ANN ? "owner" : "member" })), next_cursor: null } },
  ...over,
});
// Fixed devices: the page never asks for a permission.
const devices = () => {
  const list = [
    { deviceId: "default", kind: "audioinput", label: "Default", groupId: "a" },
    { deviceId: "mic-usb", kind: "audioinput", label: "USB Microphone", groupId: "b" },
    { deviceId: "cam-hd", kind: "videoinput", label: "HD Camera", groupId: "c" },
  ];
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { enumerateDevices: async () => list, getDisplayMedia: async () => { throw new Error("no"); } } });
};
const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const both = async (page, shot, name) => {
  await shot(name);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};
const tile = (page, name) => page.locator(".call-tile", { has: page.locator(".call-tile-name", { hasText: name }) });
async function joinPeers(page) {
  await page.locator(".call-group").waitFor();
  await page.evaluate(({ b, c, d }) => {
    window.__vyRoom.join(b, { video: true, hue: 20 });
    window.__vyRoom.join(c, { muted: true });
    window.__vyRoom.join(d, { video: true, hue: 300 });
    window.__vyRoom.speakers([b]);
  }, { b: idOf(BOB), c: idOf(CAT), d: idOf(DAN) });
  await page.locator(".call-tile").nth(3).waitFor();
}

function hostCase(lang) {
  const d = DICT[lang], n = NAMES[lang], tag = lang;
  return {
    name: `call window in ${lang === "ar" ? "Arabic" : "English"}: a host's group call with tiles, the host menu, a shared screen and new keys`,
    path: `fixture/call.html?lang=${lang}`,
    script: script(lang, ANN),
    init: devices,
    async run(page, { shot }) {
      await joinPeers(page);
      // Four tiles in two columns, the own one first, the speaker marked.
      assert.equal(await page.locator(".call-grid").getAttribute("data-cols"), "2");
      assert.equal(await page.locator(".call-tile").first().locator(".call-tile-name").textContent(), d["call.you"]);
      assert.equal(await tile(page, n[BOB]).getAttribute("data-speaking"), "");
      // A member with a photo shows it in the tile, in place of the initials.
      await page.waitForFunction((name) => [...document.querySelectorAll(".call-tile")].some((t) =>
        t.querySelector(".call-tile-name")?.textContent === name && t.querySelector(".call-avatar-photo img")?.naturalWidth > 0), n[CAT]);
      assert.equal(await tile(page, n[BOB]).getAttribute("aria-label"), fill(d["call.speaking"], { name: iso(n[BOB]) }));
      assert.equal(await tile(page, n[CAT]).getAttribute("data-speaking"), null);
      await page.getByText(fill(d["call.peopleOf"], { n: 4, max: 8 })).waitFor();
      assert.equal(await page.locator(".call-tile-video").count(), 3, "the own camera and two others play, the rest show avatars");
      await page.getByText(d["call.encrypted"]).waitFor();
      await both(page, shot, `call-group-grid-${tag}`);

      // The engine installed the join's keys: its own at once, the others stored.
      const keys = await page.evaluate(() => window.__vyRoom.keys());
      assert.equal(keys.length, 4);
      assert.deepEqual(keys.filter((k) => k[3]).map((k) => k[0]), [idOf(ANN)]);
      assert.ok(keys.every((k) => k[1] === 3));

      // Cat is muted: "Mute" is off, and without a camera there is no "Turn off camera".
      await tile(page, n[CAT]).hover();
      await tile(page, n[CAT]).getByRole("button", { name: fill(d["call.hostMenu"], { name: iso(n[CAT]) }) }).click();
      const menu = page.getByRole("menu");
      assert.equal(await menu.getByRole("menuitem", { name: d["call.hostMute"] }).getAttribute("data-disabled"), "");
      assert.equal(await menu.getByRole("menuitem", { name: d["call.hostCameraOff"] }).count(), 0);
      await page.keyboard.press("Escape");
      await tile(page, n[BOB]).hover();
      await tile(page, n[BOB]).getByRole("button", { name: fill(d["call.hostMenu"], { name: iso(n[BOB]) }) }).click();
      await both(page, shot, `call-group-host-menu-${tag}`);
      await page.getByRole("menuitem", { name: d["call.hostCameraOff"] }).click();
      assert.deepEqual(await argsOf(page, "call_mute"), [{ callId: CALL, userId: BOB, sources: ["camera"] }]);

      // Removing Dan asks first; the dialog stays until the answer.
      await tile(page, n[DAN]).hover();
      await tile(page, n[DAN]).getByRole("button", { name: fill(d["call.hostMenu"], { name: iso(n[DAN]) }) }).click();
      await page.getByRole("menuitem", { name: d["call.hostRemove"] }).click();
      const ask = page.getByRole("alertdialog");
      await ask.getByText(fill(d["call.removeTitle"], { name: iso(n[DAN]) })).waitFor();
      await ask.getByText(d["call.removeBody"]).waitFor();
      await both(page, shot, `call-group-remove-${tag}`);
      await ask.getByRole("button", { name: d["call.removeConfirm"] }).click();
      await ask.waitFor({ state: "detached" });
      assert.deepEqual(await argsOf(page, "call_remove"), [{ callId: CALL, userId: DAN }]);

      // Bob shares his screen: the stage shows it, with the host's stop button.
      await page.evaluate((b) => window.__vyRoom.share(b, true), idOf(BOB));
      await page.locator(".call-share-stage video").waitFor();
      await page.getByText(fill(d["call.theyShare"], { name: iso(n[BOB]) })).waitFor();
      await both(page, shot, `call-group-share-${tag}`);
      await page.getByRole("button", { name: fill(d["call.stopShareOf"], { name: iso(n[BOB]) }) }).click();
      assert.deepEqual((await argsOf(page, "call_mute")).at(-1), { callId: CALL, userId: BOB, sources: ["screen_share"] });
      await page.evaluate((b) => window.__vyRoom.share(b, false), idOf(BOB));
      await page.locator(".call-share-stage").waitFor({ state: "detached" });

      // The group's epoch moves: the others' keys at once, the own key current 2 s later.
      await page.evaluate((k) => window.__vyTestEmit("vy://chat", { kind: "call_keys", keys: k }), keysAt(4, [ANN, BOB, CAT, DAN]));
      await page.waitForFunction(() => window.__vyRoom.keys().length === 8);
      let now = (await page.evaluate(() => window.__vyRoom.keys())).slice(4);
      assert.ok(now.every((k) => k[1] === 4 && !k[3]), JSON.stringify(now));
      await page.waitForFunction(() => window.__vyRoom.keys().length === 9, null, { timeout: 4000 });
      now = await page.evaluate(() => window.__vyRoom.keys());
      assert.deepEqual(now[8].slice(0, 2).concat(now[8][3]), [idOf(ANN), 4, true]);
      assert.notEqual(now[8][2], now[0][2], "the new own key is another key");
      // The same epoch again installs nothing.
      await page.evaluate((k) => window.__vyTestEmit("vy://chat", { kind: "call_keys", keys: k }), keysAt(4, [ANN, BOB, CAT, DAN]));
      await page.waitForTimeout(200);
      assert.equal((await page.evaluate(() => window.__vyRoom.keys())).length, 9);
    },
  };
}

const controlsCase = {
  name: "call window: the device picker, the mini strip and the ended call's controls",
  path: "fixture/call.html?lang=en",
  script: script("en", ANN),
  init: devices,
  async run(page, { shot }) {
    const d = DICT.en;
    await joinPeers(page);
    await page.getByRole("button", { name: d["call.devices"] }).click();
    const dlg = page.getByRole("dialog");
    await dlg.getByRole("radiogroup", { name: d["call.microphone"] }).waitFor();
    assert.equal(await dlg.getByRole("radio", { name: d["call.systemDefault"] }).getAttribute("aria-checked"), "true");
    await dlg.getByRole("radiogroup", { name: d["call.camera"] }).waitFor();
    await both(page, shot, "call-devices-en");
    await dlg.getByRole("radio", { name: "USB Microphone" }).click();
    assert.equal(await dlg.getByRole("radio", { name: "USB Microphone" }).getAttribute("aria-checked"), "true");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("vy.devices"))).audioinput, "mic-usb");
    assert.deepEqual((await page.evaluate(() => window.__vyRoom.log)).filter((e) => e[0] === "device"), [["device", "audioinput", "mic-usb"]]);
    await page.keyboard.press("Escape");
    await dlg.waitFor({ state: "detached" });

    // The shortcut mutes; the small-window button asks for the mini strip.
    await page.keyboard.press("Control+Shift+KeyM");
    assert.equal(await page.getByRole("button", { name: d["call.unmute"] }).getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: d["call.makeSmall"] }).click();
    await page.locator(".call-mini").waitFor();
    await page.locator(".call-mini-name", { hasText: "Design team" }).waitFor();
    assert.deepEqual((await argsOf(page, "call_window_mode")).at(-1), { mode: "mini", video: false });
    await page.setViewportSize({ width: 300, height: 64 });
    await both(page, shot, "call-mini-group-en");
    await page.getByRole("button", { name: d["call.makeBig"] }).click();
    await page.setViewportSize({ width: 880, height: 560 });
    await page.locator(".call-group").waitFor();

    // The call ends: every control is disabled while the ended state shows.
    await page.evaluate((c) => window.__vyTestEmit("vy://chat", { kind: "group_call_ended", call: c }), groupCall({ status: "ended" }));
    await page.getByText(d["call.end.ended"]).waitFor();
    const buttons = page.locator(".call-controls button");
    assert.ok((await buttons.count()) >= 4);
    for (const b of await buttons.all()) assert.equal(await b.isDisabled(), true);
    assert.equal(await page.locator(".call-tile-menu").count(), 0, "no host menu once ended");
    await both(page, shot, "call-group-ended-en");
  },
};

const guestCase = {
  name: "call window: a member who did not start the call has no host menu; a host mute names the host",
  path: "fixture/call.html?lang=en",
  script: script("en", BOB),
  init: devices,
  async run(page) {
    const d = DICT.en;
    await page.locator(".call-group").waitFor();
    await page.evaluate((a) => window.__vyRoom.join(a, { video: true }), idOf(ANN));
    await page.locator(".call-tile").nth(1).waitFor();
    assert.equal(await page.locator(".call-tile-menu").count(), 0);
    // the chat's members are in: the host's tile has the host's name
    await page.locator(".call-tile-name", { hasText: NAMES.en[ANN] }).waitFor();
    await page.evaluate((c) => window.__vyTestEmit("vy://chat", {
      kind: "group_call_updated", call: c, joined_count: 2, reason: "muted", this_device: true, about_me: true, sources: ["microphone"], by: c.started_by,
    }), groupCall());
    await page.getByText(fill(d["call.mutedBy"], { name: NAMES.en[ANN] })).waitFor();
    assert.equal(await page.getByRole("button", { name: d["call.unmute"] }).getAttribute("aria-pressed"), "true");
  },
};

const incomingCase = {
  name: "call window: an incoming group call without a caller, then the panel beside a live call",
  path: "fixture/call.html?lang=en",
  script: script("en", BOB, {
    call_window_take: { result: { kind: "incoming", call: groupCall({ status: "ringing" }), ring: true, chat: { title: "Design team", photo: null, caller: null } } },
    chat_members_page: { hold: true },
  }),
  async run(page, { shot }) {
    const d = DICT.en;
    const panel = page.getByRole("alertdialog");
    await panel.getByText(d["call.groupVideo"]).waitFor();
    await panel.getByText("Design team").waitFor();
    assert.ok(await panel.getByRole("button", { name: d["call.accept"] }).evaluate((el) => el === document.activeElement));
    await page.setViewportSize({ width: 360, height: 132 });
    await both(page, shot, "call-ring-group-en");
    await panel.getByRole("button", { name: d["call.accept"] }).click();
    await page.locator(".call-group").waitFor();
    assert.deepEqual(await argsOf(page, "call_join"), [{ callId: CALL }]);
    // The answered ring leaves with its transition, then is gone.
    await page.locator(".call-ring[data-leaving]").waitFor({ state: "detached" });
    assert.equal(await page.locator(".call-ring").count(), 0);
  },
};

// Without WebRTC the ring still shows, from the start as a call this computer cannot
// answer: the reason and Decline only, which declines.
const noWebRtcRingCase = (lang) => ({
  name: `call window: an incoming call on a platform without WebRTC (${lang})`,
  path: `fixture/call.html?lang=${lang}`,
  script: script(lang, BOB, {
    call_window_take: { result: { kind: "incoming", call: groupCall({ status: "ringing" }), ring: true, chat: { title: "Design team", photo: null, caller: null } } },
    chat_members_page: { hold: true },
  }),
  init: () => { delete window.RTCPeerConnection; },
  async run(page, { shot }) {
    const d = DICT[lang];
    const panel = page.getByRole("alertdialog");
    await panel.getByText("Design team").waitFor();
    await panel.getByText(d["call.unsupported"]).waitFor();
    assert.equal(await panel.getByRole("button", { name: d["call.accept"] }).count(), 0, "an Accept that cannot answer");
    const decline = panel.getByRole("button", { name: d["call.decline"] });
    assert.ok(await decline.evaluate((el) => el === document.activeElement), "Decline takes the focus");
    await page.setViewportSize({ width: 360, height: 150 });
    await both(page, shot, `call-ring-no-webrtc-${lang}`);
    await decline.click();
    await page.waitForFunction(() => window.__VY_CALLS__.some((x) => x.command === "call_decline"));
    assert.deepEqual(await argsOf(page, "call_join"), []);
  },
});

const oneToOneCase = {
  name: "call window: a one-to-one video call with the other person's camera and the self view",
  path: "fixture/call.html?lang=en",
  script: script("en", ANN, {
    call_window_take: { result: { kind: "join", call: { ...groupCall({ group: false, max_participants: 0 }), id: CALL }, chat: null } },
    call_join: { result: { call: groupCall({ group: false }), url: "wss://media.test/rtc", token: "t", identity: idOf(ANN), keys: keysAt(1, [ANN, BOB]) } },
    call_peer: { result: { id: BOB, display_name: "Bob Stone" } },
  }),
  init: devices,
  async run(page, { shot }) {
    const d = DICT.en;
    await page.locator(".call-one").waitFor();
    await page.evaluate((b) => window.__vyRoom.join(b, { video: true, hue: 20 }), idOf(BOB));
    await page.locator(".call-remote video").waitFor();
    await page.locator(".call-self").waitFor();
    assert.equal(await page.locator(".call-self").getAttribute("data-corner"), "bottom-right");
    await page.locator(".call-self").focus();
    await page.keyboard.press("ArrowUp");
    assert.equal(await page.locator(".call-self").getAttribute("data-corner"), "top-right");
    assert.equal(await page.evaluate(() => localStorage.getItem("vy.callSelfCorner")), "top-right");
    await page.getByText("Bob Stone").first().waitFor();
    await page.getByRole("button", { name: d["call.hangUp"] }).waitFor();
    await page.setViewportSize({ width: 880, height: 560 });
    await both(page, shot, "call-one-video-en");
  },
};

export const callCases = [hostCase("en"), hostCase("ar"), controlsCase, guestCase, incomingCase, noWebRtcRingCase("en"), noWebRtcRingCase("ar"), oneToOneCase].map((c) => ({
  ...c,
  // The call window's full size for a group call.
  async before(page) { await page.setViewportSize({ width: 880, height: 560 }); },
}));
