import { render } from "./render";
import { describe, expect, it } from "vitest";
import { ErrorAlert } from "../../src/ui/pieces";
import { Bookmark, Pin, ICON_NAMES } from "../../src/ui/icons";
import * as Icons from "../../src/ui/icons";
import { LanguageStore } from "../../src/i18n/i18n";


describe("ErrorAlert", () => {
  it("shows the code's text and the reference line when there is a request id", () => {
    LanguageStore.getState().setLang("en");
    const el = render(<ErrorAlert code="message.not_found" requestId="req-42" />);
    expect(el.querySelector(".alert-danger")?.getAttribute("role")).toBe("alert");
    expect(el.textContent).toContain("That message is no longer there.");
    expect(el.querySelector(".alert-ref")?.textContent).toBe("Reference: req-42");
  });

  it("a bridge failure shows the generic text and no reference line", () => {
    const el = render(<ErrorAlert code="client.ipc" />);
    expect(el.textContent).toBe("Something went wrong. Try again.");
    expect(el.querySelector(".alert-ref")).toBeNull();
  });

  it("network codes are an info box titled No connection; a locked account a warning", () => {
    expect(render(<ErrorAlert code="network.offline" />).querySelector(".alert-info .alert-title")?.textContent).toBe("No connection");
    expect(render(<ErrorAlert code="auth.account_locked" />).querySelector(".alert-warning .alert-title")?.textContent).toBe("Account locked for 15 minutes");
  });
});

describe("icons", () => {
  it("has the 146 icons, each named and hidden unless labelled", () => {
    expect(ICON_NAMES).toHaveLength(146);
    for (const n of ICON_NAMES) expect((Icons as Record<string, { displayName?: string }>)[n]?.displayName).toBe(n);
    const el = render(<><Pin size={16} /><Pin aria-label="Pinned" /></>);
    const [plain, labelled] = el.querySelectorAll("svg");
    expect(plain.getAttribute("aria-hidden")).toBe("true");
    expect(plain.getAttribute("width")).toBe("16");
    expect(plain.getAttribute("data-icon")).toBe("Pin");
    expect(labelled.getAttribute("aria-hidden")).toBeNull();
  });

  it("fill currentColor draws the filled form only where there is one", () => {
    const el = render(<><Bookmark fill="currentColor" /><Pin fill="currentColor" /></>);
    const [bm, pin] = el.querySelectorAll("svg");
    expect(bm.getAttribute("fill")).toBe("currentColor");
    expect(pin.getAttribute("fill")).toBe("none");
  });
});
