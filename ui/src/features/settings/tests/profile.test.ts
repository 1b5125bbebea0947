import { describe, expect, it } from "vitest";
import { codePointLength, phoneLooksValid } from "../profile";
import { levelOf } from "../devices";

describe("phone and name rules", () => {
  it.each([
    ["+964 750 123 4567", true],
    ["+٩٦٤ ٧٥٠ ١٢٣ ٤٥٦٧", true],
    ["+۹۶۴ ۷۵۰ ۱۲۳ ۴۵۶۷", true],
    ["0012345678", true],
    ["00123456", false],
    ["964 750 123 4567", false],
    ["+12345", false],
    ["+1 (555) 010-9999", true],
    ["+1 555 0100 x12", false],
    ["+1234567890123456", false],
  ])("%s is %s", (text, ok) => expect(phoneLooksValid(text)).toBe(ok));

  it("counts code points, so emoji count once", () => {
    expect(codePointLength("😀".repeat(64))).toBe(64);
    expect("😀".repeat(64).length).toBe(128);
  });
});

describe("microphone level", () => {
  it("is four times the frame's root mean square, at most 1", () => {
    expect(levelOf(new Float32Array(512))).toBe(0);
    expect(levelOf(new Float32Array(512).fill(0.1))).toBeCloseTo(0.4);
    expect(levelOf(new Float32Array(512).fill(-0.5))).toBe(1);
  });
});
