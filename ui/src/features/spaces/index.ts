// The spaces screens and dialogs (enterprise edition).
export { SpacesHost } from "./screen/spaces_host";
export { SpacesMenu } from "./screen/spaces_menu";
export { spacesDialogsState } from "./store/spaces_dialogs";
export { glyphOf, SpaceIcon } from "./parts/space_icon";
export { Toggle } from "./parts/toggle";
export { SpacesSection } from "./screen/spaces_section";
export { expandedSpacesState } from "./store/expanded_spaces";
