export { callState, mainCallState, relayCallDevice } from "./store/call_store";
export type { CallRecord, ChatLook } from "./store/window_store";
export { CallButtons, LiveCallBanner, chatLook, callButtonKind, type CallButtonKind } from "./screen/main_call_ui";
export { readCallLine, callLineText, callLineMark, callDuration, type CallLineFacts, type CallMark } from "./parts/call_line";
export { hasWebRtc } from "./engine/call_engine";
export { deviceState as callDeviceState, readDeviceChoice, canChooseOutput, type DeviceChoice, type DeviceKind } from "../../ui/devices";
export { callTones } from "./tones";
export { CallLine, type CallInfo } from "./screen/call_line";
export { subscribeCalls } from "./store/events";
