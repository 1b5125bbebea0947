export { callStore, mainCallStore, relayCallDevice } from "./store/call_store";
export type { CallRecord, ChatLook } from "./store/window_store";
export { deviceStore, readDeviceChoice, canChooseOutput, type DeviceChoice, type DeviceKind } from "./store/device_store";
export { callTones } from "./tones";
