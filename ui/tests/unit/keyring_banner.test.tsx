import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { KeyringBanner } from "../../src/features/auth";
import { render } from "./render";

const FORGOT = "This computer forgot its encrypted chats when the app closed";
const NO_KEYRING = "No password keyring is running: when the app closes";

function bridge(state: { kept: boolean; forgot: boolean }) {
  window.__VY__ = {
    invoke: async (command: string) => (command === "auth_keyring" ? state : null),
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });

afterEach(() => {
  delete window.__VY__;
  document.body.innerHTML = "";
});

describe("the shell's keyring line", () => {
  // Once the recovery key or a link brought the encrypted chats back, nothing is left
  // to ask for; what this run will forget at exit is still said.
  it.each([
    { kept: true, ready: false, shows: [FORGOT] },
    { kept: true, ready: true, shows: [] },
    { kept: false, ready: false, shows: [FORGOT, NO_KEYRING] },
    { kept: false, ready: true, shows: [NO_KEYRING] },
  ])("forgot at the last exit, kept $kept, encryption ready $ready", async ({ kept, ready, shows }) => {
    bridge({ kept, forgot: true });
    render(<KeyringBanner encryptionReady={ready} />);
    await flush();
    const text = document.body.textContent ?? "";
    for (const line of [FORGOT, NO_KEYRING]) expect(text.includes(line), line).toBe(shows.includes(line));
    expect(!!document.querySelector(".keyring-ban")).toBe(shows.length > 0);
  });
});
