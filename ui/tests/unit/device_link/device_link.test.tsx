import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "../render";
import { LinkDialog } from "../../../src/features/device_link/link_dialog";
import { ApproveDialog, wordTotal } from "../../../src/features/device_link/approve_dialog";
import { filterCodeInput, formatLinkCode, isPhonePlatform } from "../../../src/features/device_link/link_text";
import { toastStore } from "../../../src/features/toast/store/toast_store";

type Handler = (args: Record<string, unknown>) => unknown;
function bridge(script: Record<string, Handler>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const h = script[command];
      return h ? h(args) : null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as never;
  return calls;
}
const reject = (code: string) => { throw { code, request_id: null }; };
const flush = async (ms = 0) => { await act(async () => { await vi.advanceTimersByTimeAsync(ms); }); };

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete window.__VY__;
  document.body.innerHTML = "";
});

describe("link text rules", () => {
  it.each([["123456", "123 456"], ["12345", "12345"], ["", ""], ["1234567", "1234567"]])("formats %s", (v, want) =>
    expect(formatLinkCode(v)).toBe(want));
  it.each([["12a3-4 5", "12345"], ["1234567", "123456"], ["١٢٣", ""]])("filters %s", (v, want) =>
    expect(filterCodeInput(v)).toBe(want));
  it("counts words split by blanks, commas, full stops, semicolons and Arabic commas", () => {
    expect(wordTotal("a,b.c;d\u060Ce f g h i j k l")).toBe(12);
    expect(isPhonePlatform("android")).toBe(true);
    expect(isPhonePlatform("linux")).toBe(false);
  });
});

describe("LinkDialog", () => {
  it("shows the placeholder, then the code, steps a second later, and pauses after three failed codes", async () => {
    let n = 0;
    const calls = bridge({
      e2e_link_begin: () => ({ link_id: `l${++n}`, code: "123456", expires_at: "x" }),
      e2e_link_step: () => "wrong_code",
    });
    const host = render(<LinkDialog open close={() => {}} linked={() => {}} />);
    expect(document.querySelector('[data-testid="link-code"]')?.textContent).toBe("··· ···");
    await flush();
    expect(document.querySelector('[data-testid="link-code"]')?.textContent).toBe("123 456");
    expect(calls.filter((c) => c.command === "e2e_link_step")).toHaveLength(0);
    await flush(1000);
    expect(calls.filter((c) => c.command === "e2e_link_step")).toHaveLength(1);
    expect(document.body.textContent).toContain("That code didn't match, so it stopped working.");
    await flush(1000);
    await flush(1000);
    expect(calls.filter((c) => c.command === "e2e_link_begin")).toHaveLength(3);
    expect(document.querySelector('[data-testid="link-code"]')).toBeNull();
    expect(document.body.textContent).toContain("Several codes didn't work.");
    host.remove();
  });

  it("shows the move and finishes with the linked toast", async () => {
    let step = 0;
    const linked = vi.fn();
    bridge({
      e2e_link_begin: () => ({ link_id: "l1", code: "654321", expires_at: "x" }),
      e2e_link_step: () => (++step < 3 ? "moving" : "done"),
      e2e_link_moved: () => ({ done: 6200, total: 6500 }),
      e2e_status: () => "ready",
    });
    render(<LinkDialog open close={() => {}} linked={linked} />);
    await flush();
    await flush(1000);
    expect(document.querySelector('[data-testid="link-moving"]')).not.toBeNull();
    expect(document.body.textContent).toContain("6,200 of 6,500 messages");
    expect(document.body.textContent).toContain("Skip the rest");
    await flush(1000);
    await flush(1000);
    expect(linked).toHaveBeenCalledOnce();
    expect(toastStore.getState().toasts.at(-1)?.text).toBe("This computer is linked. Encryption is on.");
  });

  it("treats already set up as linked without a toast, and closing before the end cancels", async () => {
    const linked = vi.fn();
    bridge({ e2e_link_begin: () => reject("e2e.already_set_up"), e2e_status: () => "ready" });
    render(<LinkDialog open close={() => {}} linked={linked} />);
    await flush();
    expect(linked).toHaveBeenCalledOnce();

    document.body.innerHTML = "";
    const calls = bridge({ e2e_link_begin: () => ({ link_id: "l1", code: "111222", expires_at: "x" }), e2e_link_step: () => "waiting" });
    const close = vi.fn();
    render(<LinkDialog open close={close} linked={() => {}} />);
    await flush();
    act(() => (document.querySelector(".dlg-foot button") as HTMLButtonElement).click());
    await flush();
    expect(close).toHaveBeenCalled();
    expect(calls.some((c) => c.command === "e2e_link_cancel")).toBe(true);
  });
});

describe("ApproveDialog", () => {
  const links = [
    { id: "a", new_device_id: "d", device_name: "", platform: "android", answered: false, created_at: "", expires_at: "" },
    { id: "b", new_device_id: "e", device_name: "Office", platform: "linux", answered: false, created_at: "", expires_at: "" },
    { id: "c", new_device_id: "f", device_name: "Old", platform: "linux", answered: true, created_at: "", expires_at: "" },
  ];
  const type = (value: string) => {
    const input = document.querySelector('[data-testid="approve-code"]') as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    act(() => { setter.call(input, value); input.dispatchEvent(new Event("input", { bubbles: true })); });
    return input;
  };
  const submit = () => act(() => (document.getElementById("e2e-approve") as HTMLFormElement).requestSubmit());

  it("lists waiting devices only, filters the code, asks for the words once, then approves", async () => {
    let approvals = 0;
    const calls = bridge({
      e2e_links: () => links,
      e2e_link_approve: () => (++approvals === 1 ? reject("e2e.need_recovery_words") : null),
      e2e_link_approve_step: () => "waiting",
    });
    render(<ApproveDialog open close={() => {}} />);
    await flush();
    const radios = document.querySelectorAll('input[name="e2e-computer"]');
    expect(radios).toHaveLength(2);
    expect(document.body.textContent).toContain("New phone");
    expect(document.body.textContent).toContain("Office");
    expect(type("12-3 45a67").value).toBe("123 456");
    submit();
    await flush();
    const words = document.getElementById("e2e-approve-words") as HTMLTextAreaElement;
    expect(words).not.toBeNull();
    const submitButton = document.querySelector('button[form="e2e-approve"]') as HTMLButtonElement;
    expect(submitButton.disabled).toBe(true);
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    act(() => { setter.call(words, "One,two.three;four\u060Cfive six seven eight nine ten eleven twelve"); words.dispatchEvent(new Event("input", { bubbles: true })); });
    expect(submitButton.disabled).toBe(false);
    submit();
    await flush();
    const sent = calls.filter((c) => c.command === "e2e_link_approve").at(-1)!;
    expect(sent.args).toEqual({ linkId: "a", code: "123456", words: "one two three four five six seven eight nine ten eleven twelve" });
    await flush(1000);
    expect(calls.some((c) => c.command === "e2e_link_approve_step")).toBe(true);
  });

  it("forgets the recovery words when it closes", async () => {
    bridge({ e2e_links: () => links, e2e_link_approve: () => reject("e2e.need_recovery_words") });
    const close = vi.fn();
    render(<ApproveDialog open close={close} />);
    await flush();
    type("123456");
    submit();
    await flush();
    const words = document.getElementById("e2e-approve-words") as HTMLTextAreaElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    act(() => { setter.call(words, "secret words typed"); words.dispatchEvent(new Event("input", { bubbles: true })); });
    const cancel = [...document.querySelectorAll(".dlg-foot button")].find((b) => b.textContent === "Cancel") as HTMLButtonElement;
    act(() => cancel.click());
    expect(close).toHaveBeenCalled();
    expect(document.getElementById("e2e-approve-words")).toBeNull();
    expect(document.body.textContent).not.toContain("secret words typed");
  });

  it("after a wrong code empties the field, marks it invalid and refreshes the list", async () => {
    const calls = bridge({ e2e_links: () => links, e2e_link_approve: () => null, e2e_link_approve_step: () => "wrong_code" });
    render(<ApproveDialog open close={() => {}} />);
    await flush();
    type("123456");
    submit();
    await flush();
    const before = calls.filter((c) => c.command === "e2e_links").length;
    await flush(1000);
    const input = document.querySelector('[data-testid="approve-code"]') as HTMLInputElement;
    expect(input.value).toBe("");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(document.body.textContent).toContain("That code didn't match.");
    expect(calls.filter((c) => c.command === "e2e_links").length).toBeGreaterThan(before);
  });

  it("a move that stops short closes with the partial toast", async () => {
    let step = 0;
    const close = vi.fn();
    bridge({
      e2e_links: () => links, e2e_link_approve: () => null,
      e2e_link_approve_step: () => (++step === 1 ? "moving" : "ended"),
      e2e_link_moved: () => ({ done: 10, total: 20 }),
    });
    render(<ApproveDialog open close={close} />);
    await flush();
    type("123456");
    submit();
    await flush();
    await flush(1000);
    expect(document.querySelector('[data-testid="approve-moving"]')).not.toBeNull();
    expect(document.body.textContent).toContain("Stop sending");
    await flush(1000);
    expect(close).toHaveBeenCalled();
    expect(toastStore.getState().toasts.at(-1)?.text).toBe("Your new device is linked, but not all messages went over");
  });
});
