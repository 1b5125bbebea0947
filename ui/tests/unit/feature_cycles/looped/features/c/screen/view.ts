// The import that closes the loop, one folder down.
import { a } from "../../a";
export const c = a + 1;
