import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  emailValid, lockText, loginValid, nameValid, normaliseCode, passwordLengthOk, passwordUsernameOk, showMismatch, usernameValid,
} from "../../src/features/auth/parts/rules";

describe("login rule", () => {
  it.each([
    ["noor@example.test", true],
    ["  Noor@Example.Test\u3000", true],
    ["a.b@mail.co.uk", true],
    ["noor@example", false],
    ["noor@.example.test", false],
    ["noor@exa mple.test", false],
    ["no@or@example.test", false],
    ["noor", true],
    ["  NOOR.k_1-x ", true],
    ["ab", true],
    ["a", false],
    ["abcdefghijklmnop", false],
    ["nöor", false],
    ["", false],
  ])("%j is %s", (login, ok) => expect(loginValid(login)).toBe(ok));
});

describe("sign-up rules", () => {
  it.each([
    ["noor@example.test", true], [" noor@example.test ", true], ["noor", false], ["noor@example", false],
  ])("e-mail %j is %s", (email, ok) => expect(emailValid(email)).toBe(ok));

  it("names: trimmed, not empty, at most 64 code points", () => {
    expect(nameValid("  ")).toBe(false);
    expect(nameValid(" Noor ")).toBe(true);
    expect(nameValid("😀".repeat(64))).toBe(true);
    expect(nameValid("😀".repeat(65))).toBe(false);
  });

  it.each([
    ["noor", true], ["Noor.K", true], ["abc", false], ["a".repeat(15), true], ["a".repeat(16), false], ["no or", false], ["@all", false],
  ])("username %j is %s", (u, ok) => expect(usernameValid(u)).toBe(ok));
});

describe("password rules", () => {
  it("length counts code points, 12 to 128", () => {
    expect(passwordLengthOk("a".repeat(11))).toBe(false);
    expect(passwordLengthOk("a".repeat(12))).toBe(true);
    expect(passwordLengthOk("😀".repeat(12))).toBe(true);
    expect(passwordLengthOk("😀".repeat(11))).toBe(false);
    expect(passwordLengthOk("a".repeat(128))).toBe(true);
    expect(passwordLengthOk("a".repeat(129))).toBe(false);
  });

  it("the username rule ignores case and needs a password", () => {
    expect(passwordUsernameOk("xxNOORxx-long", "noor")).toBe(false);
    expect(passwordUsernameOk("correct horse", "Noor")).toBe(true);
    expect(passwordUsernameOk("", "noor")).toBe(false);
    expect(passwordUsernameOk("", "")).toBe(false);
    expect(passwordUsernameOk("anything", "")).toBe(true);
  });

  it("a mismatch shows once the confirmation is as long or the form was touched", () => {
    expect(showMismatch("secret-pass-1", "secret", false)).toBe(false);
    expect(showMismatch("secret-pass-1", "secret", true)).toBe(true);
    expect(showMismatch("secret-pass-1", "secret-pass-2", false)).toBe(true);
    expect(showMismatch("secret-pass-1", "secret-pass-1", true)).toBe(false);
    expect(showMismatch("secret-pass-1", "", true)).toBe(false);
  });
});

describe("code normalisation", () => {
  it.each([
    ["123456", "123456"],
    ["١٢٣٤٥٦", "123456"],
    ["۱۲۳۴۵۶", "123456"],
    ["12 34-56", "123456"],
    ["1234567890", "123456"],
    ["ab1c2", "12"],
    ["", ""],
  ])("%j becomes %j", (text, code) => expect(normaliseCode(text)).toBe(code));
});

describe("lock countdown", () => {
  it.each([
    [900_000, "15:00"], [899_400, "14:59"], [899_600, "15:00"], [61_000, "1:01"], [9_000, "0:09"], [400, "0:00"], [-5, "0:00"],
  ])("%d ms reads %s", (ms, text) => expect(lockText(ms)).toBe(text));
});

describe("auth store", () => {
  beforeEach(() => { vi.resetModules(); localStorage.clear(); });

  it("reads the last login at load and remembers a new one", async () => {
    localStorage.setItem("vy.lastEmail", "noor@example.test");
    const { AuthStore } = await import("../../src/features/auth/store/auth_store");
    expect(AuthStore.getState().lastEmail).toBe("noor@example.test");
    AuthStore.getState().rememberEmail("ana");
    expect(localStorage.getItem("vy.lastEmail")).toBe("ana");
    expect(AuthStore.getState().lastEmail).toBe("ana");
  });

  it("unreadable or unwritable local storage leaves an empty login and no failure", async () => {
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => { throw new Error("denied"); });
    const put = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => { throw new Error("denied"); });
    try {
      const { AuthStore } = await import("../../src/features/auth/store/auth_store");
      expect(AuthStore.getState().lastEmail).toBe("");
      AuthStore.getState().rememberEmail("noor");
      expect(AuthStore.getState().lastEmail).toBe("noor");
    } finally { get.mockRestore(); put.mockRestore(); }
  });
});
