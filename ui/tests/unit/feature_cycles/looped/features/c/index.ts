export { c } from "./screen/view";
