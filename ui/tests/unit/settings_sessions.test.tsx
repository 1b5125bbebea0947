import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { SecurityPage } from "../../src/features/settings/security";
import type { Me } from "../../src/ipc/types";
import { render } from "./render";

const HERE = "00000000-0000-4000-8000-00000000d001";
const LAPTOP = "00000000-0000-4000-8000-00000000d002";
const session = (id: string, device: string, name: string, current: boolean) => ({
  id, device: { id: device, name, platform: "linux", app_version: "0.5.0" }, auth_method: "password",
  created_at: "2026-01-01T00:00:00Z", last_used_at: "2026-01-01T00:00:00Z", current,
});
const device = (id: string, name: string, signedIn: boolean, current: boolean) => ({
  device_id: id, name, platform: "linux", app_version: "0.5.0", created_at: "", last_used_at: "", signed_in: signedIn, current,
});

// The service as the security page meets it: two signed-in computers that both hold keys.
function bridge() {
  let sessions = [session("s1", HERE, "Desk", true), session("s2", LAPTOP, "Laptop", false)];
  let devices = [device(HERE, "Desk", true, true), device(LAPTOP, "Laptop", true, false)];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      if (command === "security_sessions") return sessions;
      if (command === "e2e_my_devices") return devices;
      if (command === "security_revoke") {
        sessions = sessions.filter((s) => s.id !== args.sessionId);
        // Signed out, the computer keeps its keys: the service still lists it, under its name.
        devices = devices.map((d) => (d.device_id === LAPTOP ? { ...d, signed_in: false } : d));
        return null;
      }
      return null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent === text);

afterEach(() => {
  delete window.__VY__;
  document.body.innerHTML = "";
});

describe("signing out another computer that holds encryption keys", () => {
  it("says it forgets its encrypted chats when it next connects, then lists it by name at once among the computers that still hold chats", async () => {
    bridge();
    render(<SecurityPage me={{ id: "u1", totp_enabled: false } as unknown as Me} />);
    await flush();
    expect(document.body.textContent).not.toContain("Computers that still hold encrypted chats");
    act(() => button("Sign out")[0].click());
    await flush();
    expect(document.querySelector("[data-testid=forgets-chats]")?.textContent)
      .toBe("Laptop also forgets your encrypted chats the next time it connects. To read them there again, sign in on it and link it to this computer.");
    act(() => button("Sign out").at(-1)!.click());
    await flush();
    await flush();
    expect(document.body.textContent).toContain("Computers that still hold encrypted chats");
    const row = [...document.querySelectorAll(".st-row")].find((r) => r.textContent?.includes("Remove"));
    expect(row?.querySelector(".st-row-label")?.textContent).toBe("Laptop");
    act(() => button("Remove")[0].click());
    await flush();
    expect(document.body.textContent).toContain("Laptop can no longer read your encrypted chats.");
  });

  it("lists a computer that signed in again once the user comes back to the window", async () => {
    let sessions = [session("s1", HERE, "Desk", true)];
    let devices = [device(HERE, "Desk", true, true), device(LAPTOP, "Laptop", false, false)];
    window.__VY__ = {
      invoke: async (command: string) => (command === "security_sessions" ? sessions : command === "e2e_my_devices" ? devices : null),
      listen: async () => 1, unlisten: async () => null,
    } as unknown as typeof window.__VY__;
    render(<SecurityPage me={{ id: "u1", totp_enabled: false } as unknown as Me} />);
    await flush();
    expect(document.body.textContent).toContain("Computers that still hold encrypted chats");
    // the laptop signs in again on its own; the user then comes back to this window
    sessions = [...sessions, session("s3", LAPTOP, "Laptop", false)];
    devices = devices.map((d) => ({ ...d, signed_in: true }));
    act(() => { window.dispatchEvent(new Event("focus")); });
    await flush();
    expect(document.body.textContent).not.toContain("Computers that still hold encrypted chats");
    expect([...document.querySelectorAll(".st-row-label")].map((l) => l.textContent)).toContain("Laptop");
  });
});
