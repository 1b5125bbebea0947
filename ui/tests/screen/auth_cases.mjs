// Screen tests of the signed-out screens against the scripted bridge.
import assert from "node:assert/strict";

const ME = {
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: "en", role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
};
const signedOut = { auth_restore: { result: { kind: "signed_out", reason: null } } };
const SIGNED_IN = { kind: "signed_in", me: ME };

const argsOf = (page, command) =>
  page.evaluate((c) => window.__VY_CALLS__.filter((x) => x.command === c).map((x) => x.args), command);
const script = (page, entries) => page.evaluate((e) => Object.assign(window.__VY_SCRIPT__, e), entries);
const lastEmail = (value) => `localStorage.setItem("vy.lastEmail", ${JSON.stringify(value)});`;

export const authCases = [
  {
    name: "sign-in showcase: each bubble's time stays on one line and the voice note's parts fit inside it, in both languages",
    script: { ...signedOut },
    async run(page, { shot }) {
      const measure = () => page.evaluate(() => {
        const inside = (el, box) => { const r = el.getBoundingClientRect(); return r.left >= box.left - 0.5 && r.right <= box.right + 0.5; };
        const voice = document.querySelector(".ls2-voice");
        const box = voice.getBoundingClientRect();
        return {
          times: [...document.querySelectorAll(".ls2-time")].map((t) => {
            const line = parseFloat(getComputedStyle(t).lineHeight) || parseFloat(getComputedStyle(t).fontSize) * 1.5;
            return t.getBoundingClientRect().height <= line + 1;
          }),
          icon: voice.querySelector(":scope > svg").getBoundingClientRect().width,
          within: [...voice.children].map((c) => inside(c, box)),
        };
      });
      for (const [lang, heading] of [["English", "Sign in"], ["العربية", "تسجيل الدخول"]]) {
        await page.getByRole("button", { name: lang, exact: true }).click();
        await page.getByRole("heading", { name: heading }).waitFor();
        const m = await measure();
        assert.deepEqual(m.times, [true, true, true], `${lang}: a time wraps`);
        assert.ok(m.icon >= 15, `${lang}: the voice note's play icon is squeezed to ${m.icon}px`);
        assert.deepEqual(m.within, m.within.map(() => true), `${lang}: a part of the voice note stands outside it`);
      }
      await shot("signin-showcase");
    },
  },
  {
    name: "sign-in: malformed login refused, then trimmed and lower-cased, remembered, main shell",
    script: { ...signedOut, signup_config: { reject: { code: "network.offline" } }, auth_sign_in: { result: SIGNED_IN } },
    async run(page, { shot }) {
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      // The logo's check is cut out of the mark in the tile's own colour, so it shows.
      const [check, tileColour] = await page.locator(".tile .vy-mark path").nth(1).evaluate((path) => {
        const probe = document.createElement("span");
        probe.style.color = "var(--logo-to)";
        path.closest(".tile").append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return [getComputedStyle(path).stroke, colour];
      });
      assert.equal(check, tileColour);
      const login = page.getByLabel("Email or username");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "login");
      await login.fill("n");
      await page.getByLabel("Password", { exact: true }).fill("pw");
      await page.getByRole("button", { name: "Continue" }).click();
      await page.getByText("Enter your full work email").waitFor();
      await login.fill("noor@example");
      await page.keyboard.press("Enter");
      assert.deepEqual(await argsOf(page, "auth_sign_in"), []);
      // No sign-up configuration: no sign-up link, and the forgot link only toggles a note.
      assert.equal(await page.getByText("Create one").count(), 0);
      await page.getByRole("button", { name: "Forgot password?" }).click();
      await page.getByText("Forgot your password? Ask your administrator to reset it.").waitFor();
      await login.fill("  Noor@Example.TEST ");
      await page.getByLabel("Password", { exact: true }).fill(" Pass word ");
      await shot("signin-filled");
      await page.keyboard.press("Enter");
      await page.locator(".win").waitFor();
      assert.deepEqual(await argsOf(page, "auth_sign_in"), [{ login: "noor@example.test", password: " Pass word " }]);
      assert.equal(await page.evaluate(() => localStorage.getItem("vy.lastEmail")), "noor@example.test");
      assert.deepEqual(await argsOf(page, "set_locale"), []);
    },
  },
  {
    name: "sign-in without a keyring: the screen warns before the sign-in, the shell tells what the start forgot, closed for the run",
    script: { ...signedOut, auth_keyring: { result: { kept: false, forgot: true } }, auth_sign_in: { result: SIGNED_IN } },
    async run(page, { shot }) {
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      await page.getByText("No password keyring is running on this computer, so it forgets your sign-in").waitFor();
      await shot("signin-no-keyring");
      await page.getByLabel("Email or username").fill("noor@example.test");
      await page.getByLabel("Password", { exact: true }).fill("pw");
      await page.keyboard.press("Enter");
      await page.locator(".win").waitFor();
      const banner = page.locator(".keyring-ban");
      await banner.getByText("This computer forgot its encrypted chats when the app closed").waitFor();
      await banner.getByText("when the app closes, this computer forgets your sign-in").waitFor();
      assert.equal(await page.getByText("removed from your encrypted chats").count(), 0);
      await shot("shell-keyring-forgot");
      await banner.getByRole("button", { name: "Close" }).click();
      await banner.waitFor({ state: "detached" });
    },
  },
  ...[
    // another keyring runs in place of the one that holds the files' key
    { kept: true, says: "locked with a key that the password keyring running now doesn't hold", not: "isn't running now", shot: "signin-keyring-lacks-key" },
    { kept: false, says: "locked with a key kept in a password keyring that isn't running now", not: "running now doesn't hold", shot: "signin-keyring-needed" },
  ].map((k) => ({
    name: `sign-in ${k.kept ? "with" : "without"} a keyring: files whose key is elsewhere say so, keep the form and offer the way on`,
    script: { ...signedOut, auth_keyring: { result: { kept: k.kept, forgot: false } },
      auth_sign_in: { reject: { code: "client.keyring_needed", request_id: null } } },
    async run(page, { shot }) {
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      assert.equal(await page.getByText("No password keyring is running").count(), k.kept ? 0 : 1);
      await page.getByLabel("Email or username").fill("noor@example.test");
      await page.getByLabel("Password", { exact: true }).fill("pw");
      await page.keyboard.press("Enter");
      await page.getByText(k.says).waitFor();
      assert.equal(await page.getByText(k.not).count(), 0);
      await page.getByRole("button", { name: "Sign in here without them" }).waitFor();
      assert.equal(await page.getByLabel("Password", { exact: true }).inputValue(), "pw");
      assert.equal(await page.locator(".win").count(), 0);
      await shot(k.shot);
    },
  })),
  {
    name: "sign-in: wrong password shows the alert, then a lock counts down 15 minutes",
    script: { ...signedOut, auth_sign_in: { reject: { code: "auth.invalid_credentials", request_id: "req-7" } } },
    init: lastEmail("noor"),
    async run(page, { shot }) {
      await page.clock.install();
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      const pw = page.getByLabel("Password", { exact: true });
      assert.equal(await page.getByLabel("Email or username").inputValue(), "noor");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "password");
      await pw.fill("wrong-one");
      await page.keyboard.press("Enter");
      await page.getByText("Wrong email, username or password. Check them and try again.").waitFor();
      await page.getByText("Reference: req-7").waitFor();
      assert.equal(await pw.inputValue(), "");
      assert.equal(await pw.getAttribute("aria-invalid"), "true");
      await shot("signin-wrong-password");
      await script(page, { auth_sign_in: { reject: { code: "auth.account_locked" } } });
      await pw.fill("wrong-again");
      await page.keyboard.press("Enter");
      const button = page.locator("form.auth-form button[type=submit]");
      await page.getByRole("button", { name: "Try again in 15:00" }).waitFor();
      assert.equal(await button.isDisabled(), true);
      assert.equal(await pw.isDisabled(), true);
      await page.clock.runFor(1000);
      await page.getByRole("button", { name: "Try again in 14:59" }).waitFor();
      await shot("signin-locked");
      await page.clock.runFor(900_000);
      await page.getByRole("button", { name: "Continue" }).waitFor();
      assert.equal(await button.isDisabled(), false);
      await page.getByText("Too many wrong attempts.", { exact: false }).waitFor();
    },
  },
  {
    name: "second factor: a wrong code empties the boxes, Arabic digits pasted submit at once",
    script: {
      ...signedOut, auth_sign_in: { result: { kind: "needs_code" } },
      auth_sign_in_code: { reject: { code: "auth.invalid_code", request_id: "req-9" } },
    },
    init: lastEmail("noor@example.test"),
    async run(page, { shot }) {
      await page.getByLabel("Password", { exact: true }).fill("secret");
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Two-step verification" }).waitFor();
      const code = page.getByLabel("6-digit code");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "6-digit code");
      const submit = page.getByRole("button", { name: "Verify" });
      await code.fill("12a3");
      assert.deepEqual(await page.locator(".code-box").allTextContents(), ["1", "2", "3", "", "", ""]);
      assert.equal(await page.locator(".code-box").nth(3).getAttribute("data-active"), "true");
      assert.equal(await submit.isDisabled(), true);
      await code.fill("123456");
      await page.locator(".auth-error .alert").waitFor();
      assert.equal(await code.inputValue(), "");
      assert.equal(await page.locator(".code").getAttribute("data-invalid"), "true");
      await shot("code-wrong");
      // Recovery mode keeps its own text; switching back keeps the mode's input.
      await page.getByRole("button", { name: "Phone not with you? Use a recovery code" }).click();
      await page.getByRole("heading", { name: "Use a recovery code" }).waitFor();
      assert.equal(await page.locator(".auth-error .alert").count(), 0);
      await page.getByRole("button", { name: "Use the code from your app instead" }).click();
      await script(page, { auth_sign_in_code: { result: { kind: "signed_in", me: ME } } });
      await page.getByLabel("6-digit code").fill("٠١٢۳۴۵99");
      await page.locator(".win").waitFor();
      const sent = await argsOf(page, "auth_sign_in_code");
      assert.deepEqual(sent.map((a) => a.code), ["123456", "012345"]);
      assert.deepEqual(await argsOf(page, "set_locale"), []);
    },
  },
  {
    name: "second factor: an expired sign-in goes back with the note, Back cancels",
    script: { auth_restore: { result: { kind: "needs_code" } }, auth_sign_in_code: { reject: { code: "auth.mfa_token_invalid" } } },
    async run(page, { shot }) {
      await page.getByLabel("6-digit code").fill("654321");
      await page.getByText("The two-step check took too long. Sign in again.").waitFor();
      await shot("code-expired");
      await page.evaluate(() => window.__vyTestEmit("vy://auth", { kind: "needs_code" }));
      await page.getByRole("heading", { name: "Two-step verification" }).waitFor();
      await script(page, { auth_cancel_code: { reject: { code: "client.ipc" } } });
      await page.getByRole("button", { name: "Back to sign in" }).click();
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      assert.equal(await page.getByText("The two-step check took too long.").count(), 0);
    },
  },
  {
    name: "new password: rules, late mismatch, and a save that answers signed in",
    script: {
      auth_restore: { result: { kind: "must_change_password", me: { ...ME, must_change_password: true }, needs_current: true } },
      auth_change_password: { reject: { code: "request.invalid", request_id: "req-3" } },
    },
    async run(page, { shot }) {
      await page.getByRole("heading", { name: "Choose a new password" }).waitFor();
      await page.getByText("Your administrator asked you").waitFor();
      const save = page.getByRole("button", { name: "Save and continue" });
      await page.getByLabel("Current password").fill("old-secret");
      await page.getByLabel("New password").fill("my-noor-password");
      const met = () => page.locator(".rules li").evaluateAll((l) => l.map((x) => x.getAttribute("data-met")));
      assert.deepEqual(await met(), ["true", "false"]);
      await page.getByLabel("New password").fill("a long new secret");
      assert.deepEqual(await met(), ["true", "true"]);
      await page.getByLabel("Type it again").fill("a long");
      assert.equal(await page.getByText("The two passwords are not the same.").count(), 0);
      await page.getByLabel("Type it again").fill("a long new secreX");
      await page.getByText("The two passwords are not the same.").waitFor();
      assert.equal(await save.isDisabled(), true);
      await page.getByLabel("Type it again").fill("a long new secret");
      await shot("new-password");
      await save.click();
      await page.getByText("Use at least 12 characters.").waitFor();
      await page.getByText("Reference: req-3").waitFor();
      await script(page, { auth_change_password: { result: SIGNED_IN } });
      await save.click();
      await page.locator(".win").waitFor();
      assert.deepEqual((await argsOf(page, "auth_change_password"))[1], { current: "old-secret", new: "a long new secret" });
    },
  },
  {
    name: "sign-up by invite: code resent, wrong code, expired sign-up, then the account",
    script: {
      ...signedOut, signup_config: { result: { mode: "invite", waitlist: true, open_until: null } },
      signup_verify: { reject: { code: "signup.code_invalid" } },
      signup_complete: { reject: { code: "signup.token_invalid" } },
    },
    async run(page, { shot }) {
      await page.getByRole("button", { name: "Create one" }).click();
      await page.getByRole("heading", { name: "Join Velko" }).waitFor();
      await page.getByRole("button", { name: "Email me a code" }).click();
      await page.getByText("Enter your invite code.").waitFor();
      await page.getByLabel("Email address").fill(" Noor@Example.TEST ");
      await page.getByLabel("Invite code").fill(" abcd-efgh ");
      assert.equal(await page.getByLabel("Invite code").inputValue(), " ABCD-EFGH ");
      await shot("signup-email");
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Check your email" }).waitFor();
      await page.getByText("We sent a 6-digit code to noor@example.test.", { exact: false }).waitFor();
      await page.getByRole("button", { name: "Send a new code" }).click();
      await page.getByText("We sent a new code. Use the newest one.").waitFor();
      const sent = { email: "noor@example.test", inviteCode: "ABCD-EFGH", locale: "en" };
      assert.deepEqual(await argsOf(page, "signup_email"), [sent, sent]);
      await page.getByLabel("Code from the email").fill("111111");
      await page.getByText("That code is wrong or has expired.", { exact: false }).waitFor();
      assert.equal(await page.getByLabel("Code from the email").inputValue(), "");
      await script(page, { signup_verify: { result: null } });
      await page.getByLabel("Code from the email").fill("222222");
      await page.getByRole("heading", { name: "Set up your account" }).waitFor();
      await page.getByLabel("Your name").fill(" Noor Saleh ");
      await page.getByLabel("Username").fill("NoO");
      assert.equal(await page.getByLabel("Username").inputValue(), "noo");
      await page.getByLabel("Password", { exact: true }).fill("a long new secret");
      await page.getByLabel("Type the password again").fill("a long new secret");
      await page.getByRole("button", { name: "Create account" }).click();
      await page.getByText("Usernames are 4 to 15 characters", { exact: false }).waitFor();
      await page.getByText("Tick the box to accept the terms.").waitFor();
      assert.deepEqual(await argsOf(page, "signup_complete"), []);
      await page.getByLabel("Username").fill("Noor.S");
      await page.getByRole("checkbox").check();
      // a password that holds the username: the rule it breaks says why nothing happened
      await page.getByLabel("Password", { exact: true }).fill("my noor.s password");
      await page.getByLabel("Type the password again").fill("my noor.s password");
      await page.getByRole("button", { name: "Create account" }).click();
      await page.locator(".rules li[data-failed]", { hasText: "Does not contain your username" }).waitFor();
      assert.equal(await page.getByLabel("Password", { exact: true }).getAttribute("aria-invalid"), "true");
      assert.deepEqual(await argsOf(page, "signup_complete"), []);
      await shot("signup-password-has-username");
      await page.getByLabel("Password", { exact: true }).fill("a long new secret");
      await page.getByLabel("Type the password again").fill("a long new secret");
      assert.equal(await page.locator(".rules li[data-failed]").count(), 0);
      await shot("signup-profile");
      await page.getByRole("button", { name: "Read the terms of use" }).click();
      await page.getByRole("button", { name: "Create account" }).click();
      // The sign-up ran out: back to the address with the note, the passwords gone.
      await page.getByText("That took too long. Enter your address again to get a new code.").waitFor();
      assert.equal(await page.getByLabel("Email address").inputValue(), "Noor@Example.TEST");
      await page.keyboard.press("Enter");
      await page.getByLabel("Code from the email").fill("333333");
      await page.getByRole("heading", { name: "Set up your account" }).waitFor();
      assert.equal(await page.getByLabel("Username").inputValue(), "noor.s");
      assert.equal(await page.getByLabel("Password", { exact: true }).inputValue(), "");
      await page.getByLabel("Password", { exact: true }).fill("a long new secret");
      await page.getByLabel("Type the password again").fill("a long new secret");
      await script(page, { signup_complete: { result: SIGNED_IN } });
      await page.getByRole("button", { name: "Create account" }).click();
      await page.locator(".win").waitFor();
      const done = await argsOf(page, "signup_complete");
      assert.deepEqual(done[1], { username: "noor.s", displayName: "Noor Saleh", password: "a long new secret", locale: "en" });
      assert.deepEqual(await argsOf(page, "open_legal"), [{ page: "terms", lang: "en" }]);
      assert.equal(await page.evaluate(() => localStorage.getItem("vy.lastEmail")), "noor@example.test");
    },
  },
  {
    name: "sign-up closed with a waitlist opens at the waitlist and joins it",
    script: { ...signedOut, signup_config: { result: { mode: "closed", waitlist: true, open_until: null } } },
    async run(page, { shot }) {
      await page.getByRole("button", { name: "Create one" }).click();
      await page.getByText("New accounts are paused for now.", { exact: false }).waitFor();
      assert.equal(await page.getByRole("button", { name: "I have an invite" }).count(), 0);
      await page.getByLabel("Email address").fill("ana@example.test");
      await page.getByRole("button", { name: "Join the waitlist" }).click();
      await page.getByRole("heading", { name: "You're on the list" }).waitFor();
      await page.getByText("We'll write to ana@example.test when you can join.").waitFor();
      assert.deepEqual(await argsOf(page, "signup_waitlist"), [{ email: "ana@example.test" }]);
      await shot("signup-waitlisted");
      await page.getByRole("button", { name: "Back to sign in" }).click();
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
    },
  },
  {
    name: "password reset: administrator note, wrong code, then back to sign-in with the address",
    script: {
      ...signedOut, signup_config: { result: { mode: "open", waitlist: false, open_until: null } },
      password_forgot: { reject: { code: "route.not_found" } },
      password_reset: { reject: { code: "signup.code_invalid" } },
    },
    init: lastEmail("ana@example.test"),
    async run(page, { shot }) {
      await page.getByRole("button", { name: "Forgot password?" }).click();
      await page.getByRole("heading", { name: "Reset your password" }).waitFor();
      assert.equal(await page.getByLabel("Email address").inputValue(), "ana@example.test");
      await page.getByLabel("Email address").fill("Noor@Example.test");
      await page.keyboard.press("Enter");
      await page.getByText("Forgot your password? Ask your administrator to reset it.").waitFor();
      assert.equal(await page.locator(".alert-danger").count(), 0);
      await script(page, { password_forgot: { result: null } });
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Choose a new password" }).waitFor();
      const setPw = page.getByRole("button", { name: "Set new password" });
      await page.getByLabel("Code from the email").fill("123456");
      await page.getByLabel("New password").fill("a long new secret");
      await page.getByLabel("Type it again").fill("a long new secret");
      await shot("reset-step");
      await setPw.click();
      await page.getByText("That code is wrong or has expired.", { exact: false }).waitFor();
      assert.equal(await page.getByLabel("Code from the email").inputValue(), "");
      assert.equal(await setPw.isDisabled(), true);
      await page.getByRole("button", { name: "Send a new code" }).click();
      await page.getByText("We sent a new code. Use the newest one.").waitFor();
      await script(page, { password_reset: { result: null } });
      await page.getByLabel("Code from the email").fill("654321");
      await setPw.click();
      await page.getByText("Your password is changed. Sign in with the new one.").waitFor();
      assert.equal(await page.getByLabel("Email or username").inputValue(), "noor@example.test");
      assert.deepEqual(await argsOf(page, "password_forgot"), [1, 2, 3].map(() => ({ email: "noor@example.test", locale: "en" })));
      assert.deepEqual((await argsOf(page, "password_reset"))[1], { email: "noor@example.test", code: "654321", newPassword: "a long new secret" });
    },
  },
  {
    name: "sign-up screen in Arabic",
    script: { ...signedOut, signup_config: { result: { mode: "open", waitlist: false, open_until: null } } },
    init: `localStorage.setItem("vy.lang", "ar");`,
    async run(page, { shot }) {
      await page.getByRole("button", { name: "أنشئ حسابًا" }).click();
      await page.getByRole("heading", { name: "انضم إلى فيلكو" }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
      await shot("signup-ar");
    },
  },
];
