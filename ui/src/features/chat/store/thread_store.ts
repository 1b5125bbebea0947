// The thread store lives with the thread screens.
export { threadStore } from "../../threads";
