// The call screens' pure rules: the grid's columns, the live clock, and where the self
// view goes from its stored corner, a key or a drop.
import { describe, expect, it } from "vitest";
import { cornerAfterKey, cornerOfPoint, gridColumns, readSelfCorner } from "../screen/parts";
import { clock } from "../screen/window";

describe("the call screens' layout", () => {
  it("lays tiles out in columns by their count", () => {
    const cases: [number, number, number][] = [[1, 1, 1], [2, 2, 1], [4, 2, 2], [5, 3, 2], [9, 3, 3], [10, 4, 3], [16, 4, 4], [17, 5, 4]];
    for (const [n, cols, rows] of cases) {
      expect(gridColumns(n)).toBe(cols);
      expect(Math.ceil(n / gridColumns(n))).toBe(rows);
    }
  });

  it("shows minutes uncapped with two-digit seconds, to the nearest second", () => {
    expect(clock(1000, 1000 + 3725_000)).toBe("62:05");
    expect(clock(1000, 1000 + 59_600)).toBe("1:00");
    expect(clock(null, 5000)).toBe("0:00");
  });

  it("reads the self view's corner, moves it with the arrows and drops it in a quarter", () => {
    for (const [stored, want] of [["middle", "bottom-right"], ["top-left", "top-left"], [null, "bottom-right"]] as const) {
      if (stored) localStorage.setItem("vy.callSelfCorner", stored);
      else localStorage.removeItem("vy.callSelfCorner");
      expect(readSelfCorner()).toBe(want);
    }
    expect(cornerAfterKey("bottom-right", "ArrowUp")).toBe("top-right");
    expect(cornerAfterKey("top-right", "ArrowLeft")).toBe("top-left");
    expect(cornerAfterKey("top-left", "ArrowDown")).toBe("bottom-left");
    expect(cornerAfterKey("top-left", "Enter")).toBe("top-left");
    expect(cornerOfPoint(100, 50, 400, 300)).toBe("top-left");
    expect(cornerOfPoint(300, 200, 400, 300)).toBe("bottom-right");
  });
});
