// The client's media encryption worker, bundled as a module worker.
import E2eeWorker from "livekit-client/e2ee-worker?worker";

export function createWorker(): Worker {
  return new E2eeWorker();
}
