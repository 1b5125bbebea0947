import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { until } from "../until";
import { E2eAutoPrompt } from "../../../src/features/encryption";
import { encryptionStore } from "../../../src/features/encryption/store/encryption_store";
import { render } from "../render";

// The account's encryption as the service holds it: set up (or reset) by another
// computer while this one's dialog stands open.
function bridge(account: { status: string }) {
  window.__VY__ = {
    invoke: async (command: string) => {
      if (command === "e2e_status") return account.status;
      if (command === "e2e_required") return true;
      if (command === "e2e_begin_setup") {
        if (account.status !== "needs_setup") throw { code: "e2e.already_set_up" };
        return "one two three four five six seven eight nine ten eleven twelve";
      }
      if (command === "e2e_recover") throw { code: account.status === "needs_setup" ? "e2e.no_recovery" : "e2e.wrong_words" };
      return null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
}
const title = () => document.querySelector("[role=dialog] h2, [role=dialog] [data-dialog-title], dialog h2")?.textContent ?? document.querySelector("[role=dialog]")?.textContent ?? "";
const press = async (label: string) => {
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent === label);
  expect(button, `a button "${label}"`).toBeTruthy();
  await act(async () => { button!.click(); });
};
// Waits for the dialog whose title holds `text`.
const shows = (text: string) => until(() => expect(title()).toContain(text));

afterEach(() => {
  delete window.__VY__;
  act(() => encryptionStore.getState().reset());
  document.body.innerHTML = "";
});

describe("a dialog whose account moved under it", () => {
  it("turns set-up into the recovery key once another computer set the account up", async () => {
    const account = { status: "needs_setup" };
    bridge(account);
    render(<E2eAutoPrompt />);
    await act(async () => { await encryptionStore.getState().load(); });
    await shows("End-to-end encryption");

    account.status = "needs_recovery";
    await press("Continue");
    await shows("Enter your recovery key");
  });

  it("turns the recovery key into set-up once the account was reset elsewhere", async () => {
    const account = { status: "needs_recovery" };
    bridge(account);
    render(<E2eAutoPrompt />);
    await act(async () => { await encryptionStore.getState().load(); });
    await shows("Enter your recovery key");

    account.status = "needs_setup";
    const box = document.querySelector("[role=dialog] textarea") as HTMLTextAreaElement;
    expect(box).toBeTruthy();
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(box, "one two three four five six seven eight nine ten eleven twelve");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const form = box.closest("form")!;
    await act(async () => { form.requestSubmit(); });
    await shows("End-to-end encryption");
  });
});
