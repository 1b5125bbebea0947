// The menu, dialog and tooltip primitives load at first use in the program; the unit
// tests draw with them there from the start, as the window has them once idle.
// primitives.test.tsx covers a menu or dialog used before they arrive.
import { loadPrimitives } from "../../src/ui/primitives";

await loadPrimitives();
