// A menu or dialog used before the primitives have loaded (the first moment of a
// start): a press on the trigger opens the menu once they arrive, an open dialog draws
// then, and a closed one draws nothing meanwhile.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { render } from "./render";

// Fresh copies of the modules, so that the primitives are not there yet (the setup
// file loaded them for the copies the other tests use).
async function fresh() {
  vi.resetModules();
  const primitives = await import("../../src/ui/primitives");
  const Menu = await import("../../src/ui/menu");
  const { Dialog } = await import("../../src/ui/dialog");
  return { primitives, Menu, Dialog };
}

const settle = async (p: Promise<unknown>) => { await act(async () => { await p; }); };

function press(el: Element, init: PointerEventInit = {}) {
  act(() => { el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, button: 0, ...init })); });
}

describe("the primitives loaded at first use", () => {
  it("opens a menu pressed before they arrived, once they have", async () => {
    const { primitives, Menu } = await fresh();
    expect(primitives.primitivesNow()).toBeNull();
    let picked = 0;
    const host = render(
      <Menu.Root>
        <Menu.Trigger asChild><button type="button" className="ib" aria-label="New">+</button></Menu.Trigger>
        <Menu.Portal>
          <Menu.Content data-testid="the-menu"><Menu.Item onSelect={() => { picked++; }}>New chat</Menu.Item></Menu.Content>
        </Menu.Portal>
      </Menu.Root>,
    );
    const trigger = host.querySelector("button.ib")!;
    expect(trigger.getAttribute("aria-haspopup")).toBe("menu");
    expect(document.querySelector("[data-testid=the-menu]")).toBeNull();
    press(trigger);
    await settle(primitives.loadPrimitives());
    const menu = document.querySelector("[data-testid=the-menu]");
    expect(menu?.textContent).toContain("New chat");
    act(() => { (menu!.querySelector("[role=menuitem]") as HTMLElement).click(); });
    expect(picked).toBe(1);
  });

  it.each([
    ["a right-button press", { button: 2 }],
    ["a press with Ctrl", { ctrlKey: true }],
  ])("leaves the menu closed after %s", async (_, init) => {
    const { primitives, Menu } = await fresh();
    const host = render(
      <Menu.Root>
        <Menu.Trigger asChild><button type="button" className="ib">+</button></Menu.Trigger>
        <Menu.Portal><Menu.Content data-testid="the-menu"><Menu.Item>New chat</Menu.Item></Menu.Content></Menu.Portal>
      </Menu.Root>,
    );
    press(host.querySelector("button.ib")!, init);
    await settle(primitives.loadPrimitives());
    expect(document.querySelector("[data-testid=the-menu]")).toBeNull();
    expect(host.querySelector("button.ib")?.getAttribute("data-state")).toBe("closed");
  });

  it("draws an open dialog once they arrive and a closed one not at all", async () => {
    const { primitives, Dialog } = await fresh();
    render(<><Dialog open onClose={() => undefined} title="Shown">body</Dialog><Dialog open={false} onClose={() => undefined} title="Hidden" /></>);
    expect(document.querySelector("[role=dialog]")).toBeNull();
    await settle(primitives.loadPrimitives());
    const dialogs = [...document.querySelectorAll("[role=dialog]")].map((d) => d.textContent);
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]).toContain("Shown");
  });
});
