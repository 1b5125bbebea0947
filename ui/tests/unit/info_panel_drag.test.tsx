import { afterEach, describe, expect, it } from "vitest";
import { render } from "./render";
import { DRAG_ATTRIBUTE } from "../../src/ipc/bridge";
import { InfoSlot } from "../../src/features/info_panel";
import { chat } from "./fixtures";

afterEach(() => { delete window.__VY_FRAME__; });

describe("the info panel", () => {
  it("moves no window: its blank areas and scrollbar are content, never a drag area", () => {
    window.__VY_FRAME__ = "win";
    const host = render(<InfoSlot open entry={chat("c-info", { kind: "dm" })} />);
    expect(host.querySelector(".panel")).not.toBeNull();
    expect(host.querySelector(`[${DRAG_ATTRIBUTE}]`)).toBeNull();
  });
});
