// The studio's crop area and the re-encoding ladder of the making dialog.
import { describe, expect, it } from "vitest";
import {
  animatedWebp, dragCorner, makeSticker, moveRect, outputSize, rectAfterKey, scaleLadder, usableAsIs, type Encoder, type Rect,
} from "../../src/features/stickers/studio/crop";
import { moved, titleOk } from "../../src/features/stickers/studio/records";

const whole: Rect = { x: 0, y: 0, w: 1024, h: 768 };

describe("crop area", () => {
  it("moves inside the picture and keeps its size", () => {
    const r = { x: 100, y: 100, w: 200, h: 100 };
    expect(moveRect(r, -500, 50, 1024, 768)).toEqual({ x: 0, y: 150, w: 200, h: 100 });
    expect(moveRect(r, 5000, 5000, 1024, 768)).toEqual({ x: 824, y: 668, w: 200, h: 100 });
    expect(moveRect(whole, 10, 10, 1024, 768)).toEqual(whole);
  });
  it("drags one corner and keeps every side at 16 pixels or more", () => {
    const r = { x: 100, y: 100, w: 200, h: 100 };
    expect(dragCorner(r, "se", -1000, -1000, 1024, 768)).toEqual({ x: 100, y: 100, w: 16, h: 16 });
    expect(dragCorner(r, "nw", 1000, 1000, 1024, 768)).toEqual({ x: 284, y: 184, w: 16, h: 16 });
    expect(dragCorner(r, "ne", 5000, -5000, 1024, 768)).toEqual({ x: 100, y: 0, w: 924, h: 200 });
    expect(dragCorner(r, "sw", -5000, 5000, 1024, 768)).toEqual({ x: 0, y: 100, w: 300, h: 668 });
  });
  it("answers the arrow keys: 1 % of the long side, 10 % with Shift, the south-east corner with Alt", () => {
    const r = { x: 100, y: 100, w: 200, h: 100 };
    expect(rectAfterKey(r, "ArrowRight", false, false, 1000, 500)).toEqual({ x: 110, y: 100, w: 200, h: 100 });
    expect(rectAfterKey(r, "ArrowDown", true, false, 1000, 500)).toEqual({ x: 100, y: 200, w: 200, h: 100 });
    expect(rectAfterKey(r, "ArrowLeft", false, true, 1000, 500)).toEqual({ x: 100, y: 100, w: 190, h: 100 });
    expect(rectAfterKey(r, "ArrowUp", true, true, 1000, 500)).toEqual({ x: 100, y: 100, w: 200, h: 16 });
    expect(rectAfterKey(r, "Enter", false, false, 1000, 500)).toBeNull();
  });
});

describe("pictures used as they are", () => {
  it.each([
    ["image/png", 300_000, 512, 512, true],
    ["image/webp", 100_000, 300, 300, true],
    ["image/png", 600_000, 300, 300, false],
    ["image/png", 1000, 200, 200, false],
    ["image/png", 1000, 513, 100, false],
    ["image/jpeg", 1000, 512, 512, false],
  ])("%s of %i bytes, %i by %i: %s", (type, size, w, h, ok) => {
    expect(usableAsIs(type, size, w, h)).toBe(ok);
  });
});

describe("re-encoding", () => {
  it("tries the scales from 1 down while not below 0.5", () => {
    expect(scaleLadder().map((f) => Number(f.toFixed(8)))).toEqual([1, 0.85, 0.7225, 0.614125, 0.52200625]);
    expect(outputSize({ x: 0, y: 0, w: 1024, h: 768 }, 1)).toEqual({ w: 512, h: 384 });
    expect(outputSize({ x: 0, y: 0, w: 2000, h: 1000 }, 1)).toEqual({ w: 512, h: 256 });
    expect(outputSize({ x: 0, y: 0, w: 200, h: 200 }, 1)).toEqual({ w: 512, h: 512 });  // small pictures grow
  });

  // An encoder whose output size follows the pixel count and quality.
  const encoder = (perPixel: number, webp = true): Encoder & { tried: string[] } => {
    const tried: string[] = [];
    return {
      tried,
      draw: (_c, w, h) => ({ w, h }),
      async encode(canvas, type, q = 1) {
        const { w, h } = canvas as { w: number; h: number };
        tried.push(`${type}@${q}:${w}x${h}`);
        if (type === "image/webp" && !webp) return { type: "image/png", bytes: new Uint8Array(1) };
        const n = Math.round(w * h * perPixel * (type === "image/png" ? 3 : q));
        return { type, bytes: new Uint8Array(n) };
      },
    };
  };
  it("takes the first WebP that fits", async () => {
    const made = await makeSticker(whole, encoder(1));
    expect(made?.name).toBe("sticker.webp");
    expect([made?.width, made?.height]).toEqual([512, 384]);
  });
  it("goes down the qualities, then to PNG, then to a smaller scale", async () => {
    const enc = encoder(4.5);
    const made = await makeSticker(whole, enc);
    expect(enc.tried.slice(0, 5)).toEqual([
      "image/webp@0.92:512x384", "image/webp@0.8:512x384", "image/webp@0.65:512x384", "image/png@1:512x384", "image/webp@0.92:435x326",
    ]);
    expect(made?.name).toBe("sticker.webp");
    expect(made?.width).toBe(435);
  });
  it("gives PNG when the web view makes no WebP, and nothing when no scale fits", async () => {
    const png = await makeSticker({ x: 0, y: 0, w: 100, h: 100 }, encoder(0.5, false));
    expect(png?.name).toBe("sticker.png");
    expect(await makeSticker(whole, encoder(100))).toBeNull();
  });
});

describe("animated WebP", () => {
  const riff = (chunk: string, flags = 0, rest = "") => {
    const text = `RIFF\0\0\0\0WEBP${chunk}\0\0\0\0`;
    const b = new Uint8Array(text.length + 4 + rest.length);
    for (let i = 0; i < text.length; i++) b[i] = text.charCodeAt(i);
    b[20] = flags;
    for (let i = 0; i < rest.length; i++) b[text.length + 4 + i] = rest.charCodeAt(i);
    return b;
  };
  it("is told by the VP8X animation flag or an ANIM chunk", () => {
    expect(animatedWebp(riff("VP8X", 0x02))).toBe(true);
    expect(animatedWebp(riff("VP8X", 0x10, "ANIM"))).toBe(true);
    expect(animatedWebp(riff("VP8X", 0x10))).toBe(false);
    expect(animatedWebp(riff("VP8 "))).toBe(false);
    expect(animatedWebp(new Uint8Array([1, 2, 3]))).toBe(false);
  });
});

describe("pack names and moves", () => {
  it("takes 1 to 64 code points once trimmed", () => {
    expect(titleOk("   ")).toBe(false);
    expect(titleOk(" Dogs ")).toBe(true);
    expect(titleOk("😀".repeat(64))).toBe(true);  // 128 UTF-16 units, 64 code points
    expect(titleOk("a".repeat(65))).toBe(false);
  });
  it("moves one item by one place", () => {
    expect(moved(["a", "b", "c"], 2, -1)).toEqual(["a", "c", "b"]);
    expect(moved(["a", "b", "c"], 0, -1)).toEqual(["a", "b", "c"]);
  });
});
