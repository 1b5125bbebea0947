import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { render } from "./render";
import { LogoTile } from "../../src/ui/pieces";

// The program's icon (the installed sizes, the scalable one, the window's) is drawn once,
// in packaging/icons; the sign-in screen's logo tile must stay that drawing.
const top = path.resolve(import.meta.dirname, "../../..");
const icon = fs.readFileSync(path.join(top, "packaging/icons/dod.oz.aridura.svg"), "utf8");
const tokens = fs.readFileSync(path.join(top, "ui/src/theme/tokens.css"), "utf8");

const attr = (text: string, name: string) => [...text.matchAll(new RegExp(`\\s${name}="([^"]*)"`, "g"))].map((m) => m[1]);

describe("the product icon", () => {
  it("has the logo tile's mark and the standard theme's logo colours", () => {
    const tile = render(<LogoTile size={56} />);
    const drawn = [...tile.querySelectorAll("path")].map((p) => p.getAttribute("d"));
    expect(attr(icon, "d")).toEqual(drawn);

    const standard = tokens.slice(0, tokens.indexOf("}"));
    const from = /--logo-from:\s*(#[0-9a-f]+)/i.exec(standard)?.[1];
    const to = /--logo-to:\s*(#[0-9a-f]+)/i.exec(standard)?.[1];
    const fg = /--logo-fg:\s*(#[0-9a-f]+)/i.exec(standard)?.[1];
    expect([from, to]).toEqual(attr(icon, "stop-color"));
    // the bubble in the logo's foreground, the check cut in the tile's second colour
    expect(attr(icon, "fill")).toContain(fg);
    expect(attr(icon, "stroke")).toEqual([to]);
  });

  it("rounds its corners as the tile does", () => {
    expect(attr(icon, "rx")).toEqual([String(Math.round(256 * 0.28))]);
  });
});
