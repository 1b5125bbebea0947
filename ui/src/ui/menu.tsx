// The dropdown menu, drawn with the primitives that load at first use. Until they are
// there, a trigger draws as itself and a press on it opens its menu once they arrive;
// the parts inside a menu draw only with them.
import type * as R from "@radix-ui/react-dropdown-menu";
import {
  cloneElement, createContext, createElement, forwardRef, isValidElement, useContext, useState,
  type ComponentPropsWithoutRef, type ElementRef, type KeyboardEvent, type PointerEvent, type ReactElement,
} from "react";
import { loadPrimitives, usePrimitives, type Primitives } from "./primitives";

type M = Primitives["Menu"];
const Wanted = createContext<(() => void) | null>(null);

export function Root(props: R.DropdownMenuProps) {
  const p = usePrimitives();
  const [wanted, setWanted] = useState(false);
  if (p) return createElement(p.Menu.Root, wanted && props.open === undefined ? { ...props, defaultOpen: true } : props);
  // A menu that stands open waits for the primitives and then draws open.
  if (props.open) { loadPrimitives().catch(() => undefined); return null; }
  const want = () => { setWanted(true); loadPrimitives().catch(() => setWanted(false)); };
  return createElement(Wanted.Provider, { value: want }, props.children);
}

type TriggerProps = ComponentPropsWithoutRef<M["Trigger"]>;
const opensMenu = (e: KeyboardEvent) => e.key === "Enter" || e.key === " " || e.key === "ArrowDown";

export const Trigger = forwardRef<ElementRef<M["Trigger"]>, TriggerProps>(function Trigger(props, ref) {
  const p = usePrimitives();
  const want = useContext(Wanted);
  if (p) return createElement(p.Menu.Trigger, { ...props, ref });
  const { asChild, children, onPointerDown, onKeyDown, ...rest } = props;
  const press = (e: PointerEvent<HTMLButtonElement>) => {
    onPointerDown?.(e);
    if (!e.defaultPrevented && e.button === 0 && !e.ctrlKey) want?.();
  };
  const key = (e: KeyboardEvent<HTMLButtonElement>) => {
    onKeyDown?.(e);
    if (!e.defaultPrevented && opensMenu(e)) { e.preventDefault(); want?.(); }
  };
  const closed = { "aria-haspopup": "menu" as const, "aria-expanded": false, "data-state": "closed" };
  if (asChild && isValidElement(children)) {
    const child = children as ReactElement<Record<string, unknown>>;
    const own = child.props as { onPointerDown?: (e: PointerEvent<HTMLButtonElement>) => void; onKeyDown?: (e: KeyboardEvent<HTMLButtonElement>) => void };
    return cloneElement(child, {
      ...rest, ...closed, ref,
      onPointerDown: (e: PointerEvent<HTMLButtonElement>) => { own.onPointerDown?.(e); press(e); },
      onKeyDown: (e: KeyboardEvent<HTMLButtonElement>) => { own.onKeyDown?.(e); key(e); },
    });
  }
  return createElement("button", { type: "button", ...rest, ...closed, ref, onPointerDown: press, onKeyDown: key }, children);
});

// The parts inside a menu: they draw only once the primitives are there, as the menu does.
function part<K extends "Portal" | "Content" | "Item" | "Separator" | "Sub" | "SubTrigger" | "SubContent" | "CheckboxItem" | "ItemIndicator" | "Label" | "Group">(name: K) {
  type C = M[K];
  const Part = forwardRef<unknown, ComponentPropsWithoutRef<C>>(function Part(props, ref) {
    const p = usePrimitives();
    return p ? createElement(p.Menu[name] as never, { ...(props as object), ref }) : null;
  });
  Part.displayName = `Menu.${name}`;
  return Part as unknown as C;
}

export const Portal = part("Portal");
export const Content = part("Content");
export const Item = part("Item");
export const Separator = part("Separator");
export const Sub = part("Sub");
export const SubTrigger = part("SubTrigger");
export const SubContent = part("SubContent");
export const CheckboxItem = part("CheckboxItem");
export const ItemIndicator = part("ItemIndicator");
export const Label = part("Label");
export const Group = part("Group");
