// The call policy the service last gave, kept in local storage for the call window; apart
// from the call window's store, so that the main window reads it without the engine.
export interface CallPolicy { enabled: boolean; videoEnabled: boolean; groupMax: number }
export function readCallPolicy(): CallPolicy {
  try {
    const v = JSON.parse(localStorage.getItem("vy.callPolicy") ?? "null");
    return {
      enabled: v?.enabled === true,
      videoEnabled: v?.videoEnabled === true,
      groupMax: typeof v?.groupMax === "number" && v.groupMax > 0 ? v.groupMax : 0,
    };
  } catch {
    return { enabled: false, videoEnabled: false, groupMax: 0 };
  }
}
