export { CommandPalette } from "./screen/command_palette";
