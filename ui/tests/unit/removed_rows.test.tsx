import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { RemovedRows } from "../../src/features/membership";
import { removedNotices } from "../../src/features/membership/store/removed";
import { render } from "./render";

afterEach(() => { vi.useRealTimers(); removedNotices.setState({ notices: [] }); });

describe("the chat list's row of a group the user was taken out of", () => {
  it("stays, whatever time passes, until it is pressed", () => {
    vi.useFakeTimers();
    removedNotices.setState({ notices: [{ id: "c1", title: "Team", by: "Ana Kovač" }, { id: "c2", title: "Lab", by: null }] });
    const host = render(<RemovedRows />);
    const rows = () => [...host.querySelectorAll<HTMLButtonElement>("[data-testid=removed-notice]")];
    const text = () => rows().map((r) => r.textContent?.replace(/[\u2066-\u2069]/g, ""));
    expect(text()).toEqual(["TeamAna Kovač removed you", "LabFormer member removed you"]);
    act(() => { vi.advanceTimersByTime(60_000); });
    expect(rows()).toHaveLength(2);
    act(() => rows()[0].click());
    expect(text()).toEqual(["LabFormer member removed you"]);
  });
});
