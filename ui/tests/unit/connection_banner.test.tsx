import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ConnectionBanner } from "../../src/app/shell/panels";
import { render } from "./render";

function fakeShell(refresh: () => Promise<unknown>) {
  const calls: string[] = [];
  window.__VY__ = {
    invoke: (command) => { calls.push(command); return command === "chat_refresh" ? refresh() : Promise.resolve(null); },
    listen: async () => 1,
    unlisten: async () => null,
  };
  return calls;
}

const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });

afterEach(() => { delete window.__VY__; });

describe("the banner while the connection is down", () => {
  it.each([
    ["network.tls", "Can't open a secure connection to the server. Ask your administrator."],
    ["network.offline", "No connection. The app keeps trying to reconnect."],
    ["network.timeout", "No connection. The app keeps trying to reconnect."],
  ])("a refresh failing with %s shows %j", async (code, text) => {
    fakeShell(async () => { throw { code }; });
    const host = render(<ConnectionBanner />);
    await settle();
    expect(host.querySelector("[role=status]")?.textContent).toContain(text);
  });

  it("comes back after a reconnect with the cause found last, before the service answers again", async () => {
    fakeShell(async () => { throw { code: "network.tls" }; });
    render(<ConnectionBanner />);
    await settle();
    fakeShell(() => new Promise(() => undefined));
    const again = render(<ConnectionBanner />);
    expect(again.textContent).toContain("secure connection");
  });

  it("Try now asks again, and a certificate mended since goes back to the plain text", async () => {
    let code: string | null = "network.tls";
    const calls = fakeShell(async () => { if (code) throw { code }; return null; });
    const host = render(<ConnectionBanner />);
    await settle();
    expect(host.textContent).toContain("secure connection");
    code = "network.offline";
    act(() => host.querySelector("button")!.click());
    await settle();
    expect(host.textContent).toContain("No connection.");
    expect(calls.filter((c) => c === "chat_refresh")).toHaveLength(2);
    expect(calls).toContain("chat_nudge");
  });
});
