export { InfoSlot } from "./screen/info_slot";
