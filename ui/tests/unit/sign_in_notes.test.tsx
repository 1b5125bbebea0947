import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { SignInRouter } from "../../src/features/auth/screen/sign_in";
import { render } from "./render";

const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const calls: { command: string; args: Record<string, unknown> }[] = [];

function bridge(answer: (command: string, args: Record<string, unknown>) => unknown) {
  calls.length = 0;
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      return answer(command, args);
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
}

function type(selector: string, value: string) {
  const el = document.querySelector<HTMLInputElement>(selector)!;
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => { set.call(el, value); el.dispatchEvent(new Event("input", { bubbles: true })); });
}
const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text);

afterEach(() => {
  delete window.__VY__;
  document.body.innerHTML = "";
});

describe("the sign-in screen", () => {
  it("says that another computer signed this one out, instead of welcoming the user back", async () => {
    bridge(() => null);
    render(<SignInRouter reason="session_ended" byAnotherDevice />);
    await flush();
    const text = document.body.textContent ?? "";
    expect(text).toContain("Another of your computers signed this one out.");
    expect(text).toContain("This computer forgot your encrypted chats when it was signed out.");
    // a link moves the history back; the recovery key brings only what comes after
    expect(text).toContain("link it to one of your computers to read them again");
    expect(text).not.toMatch(/recovery key to read them again/);
    expect(text).not.toContain("Welcome back");
    expect(text).not.toContain("You were signed out on this computer.");
  });

  it("offers, when the keyring of the old files is gone, to set them aside, says where, and signs in with the same password", async () => {
    const folder = "/home/u/.local/share/dod.oz.aridura/set-aside/20261231T041500Z";
    let aside = false;
    bridge((command) => {
      if (command === "auth_sign_in") {
        if (!aside) throw { code: "client.keyring_needed", request_id: null };
        return { kind: "signed_out", reason: null };
      }
      if (command === "auth_set_aside_files") { aside = true; return folder; }
      return null;
    });
    render(<SignInRouter reason={null} />);
    await flush();
    expect(button("Sign in here without them")).toBeUndefined();
    type("input[name=login]", "ann@example.com");
    type("input[name=password]", "secret-password-1");
    act(() => button("Continue")!.click());
    await flush();
    expect(document.body.textContent).toContain("isn't running now");
    act(() => button("Sign in here without them")!.click());
    await flush();
    expect(document.querySelector("[role=alertdialog]")?.textContent).toContain("Nothing is deleted.");
    expect(calls.some((c) => c.command === "auth_set_aside_files")).toBe(false);
    act(() => button("Move them aside and sign in")!.click());
    await flush();
    await flush();
    expect(document.body.textContent).toContain(`The old files are in ${folder}.`);
    expect(document.body.textContent).toContain("back into /home/u/.local/share/dod.oz.aridura/files");
    act(() => button("Continue")!.click());
    await flush();
    const signIns = calls.filter((c) => c.command === "auth_sign_in");
    expect(signIns.map((c) => c.args.password)).toEqual(["secret-password-1", "secret-password-1"]);
  });
});
