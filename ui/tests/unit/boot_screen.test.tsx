import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { BootScreen } from "../../src/app/boot_screen";
import { AuthStore } from "../../src/features/auth/store/auth_store";
import { render } from "./render";

afterEach(() => { act(() => AuthStore.setState({ phase: { kind: "booting" } } as never)); });

describe("the boot screen after a failed restore", () => {
  it.each([
    ["network.offline", "Can't connect", "Check your internet or office network"],
    ["network.tls", "Can't connect", "Can't open a secure connection to the server. Ask your administrator."],
  ])("%s says what went wrong", (code, title, body) => {
    act(() => AuthStore.setState({ phase: { kind: "restore_failed", code } } as never));
    const host = render(<BootScreen />);
    expect(host.querySelector(".boot-title")?.textContent).toBe(title);
    expect(host.querySelector(".boot-text")?.textContent).toContain(body);
    if (code === "network.tls") expect(host.textContent).not.toContain("Check your internet");
  });
});
