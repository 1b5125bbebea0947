// The media server's WebRTC client, loaded on first use as a chunk of its own with its
// encryption worker. The engine sees only this shape, so tests hand it a scripted
// stand-in of the module.

/* eslint-disable @typescript-eslint/no-explicit-any */
export interface ClientModule {
  lk: any;
  createWorker(): Worker;
}

export async function loadClientModule(): Promise<ClientModule> {
  const [lk, worker] = await Promise.all([import("livekit-client"), import("./e2ee_worker")]);
  return { lk, createWorker: worker.createWorker };
}
