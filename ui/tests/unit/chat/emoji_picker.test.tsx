// The picker's emoji names follow the window's language, switched while it is open.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { until } from "../until";
import { LanguageStore } from "../../../src/i18n/i18n";
import { EmojiPicker } from "../../../src/features/composer/screen/emoji_picker";
import { render } from "../render";

const cell = (host: HTMLElement, emoji: string) =>
  [...host.querySelectorAll<HTMLButtonElement>(".emoji-cell")].find((b) => b.textContent === emoji);

describe("the emoji picker's names", () => {
  afterEach(async () => { await act(() => LanguageStore.getState().setLang("en")); });

  it("turn Arabic on a switch to Arabic and English again on the way back", async () => {
    await act(() => LanguageStore.getState().setLang("en"));
    const host = render(<EmojiPicker onPick={() => undefined} onClose={() => undefined} />);
    const thumbs = "👍\uFE0F";
    await until(() => expect(cell(host, thumbs)?.getAttribute("aria-label")).toBe("thumbs up"));
    await act(() => LanguageStore.getState().setLang("ar"));
    await until(() => expect(cell(host, thumbs)?.getAttribute("aria-label")).toBe("قبول"));
    expect(cell(host, thumbs)?.title).toBe("قبول");
    await act(() => LanguageStore.getState().setLang("en"));
    await until(() => expect(cell(host, thumbs)?.getAttribute("aria-label")).toBe("thumbs up"));
  });
});
