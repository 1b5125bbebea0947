export { SettingsScreen } from "./screen/settings_screen";
