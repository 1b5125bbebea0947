// The program's commands the message view calls, in one place.
import { chatApi } from "../../../ipc/api";
import type { OpenedThread, Receipts } from "../../../ipc/types";

type Call<A extends unknown[], R = unknown> = (...args: A) => Promise<R>;
export const messageCommands: {
  openLink: Call<[string]>; openContact: Call<[string, string]>; searchUsers: Call<[string]>; startDm: Call<[string]>;
  react: Call<[string, string, boolean]>; pin: Call<[string, boolean]>; vote: Call<[string, number[]]>;
  sendPoll: Call<[string, string, string[], boolean]>; receipts: Call<[string], Receipts>; retry: Call<[string]>; discard: Call<[string]>;
  openThread: Call<[string, number | null], OpenedThread>;
} = {
  openLink: (url) => chatApi.openLink(url),
  openContact: (kind, value) => chatApi.openContact(kind, value),
  searchUsers: (q) => chatApi.searchUsers(q),
  startDm: (id) => chatApi.startDm(id),
  react: (id, emoji, on) => chatApi.react(id, emoji, on),
  pin: (id, on) => chatApi.pin(id, on),
  vote: (id, choices) => chatApi.vote(id, choices),
  sendPoll: (c, q, o, m) => chatApi.sendPoll(c, q, o, m),
  receipts: (id) => chatApi.receipts(id),
  retry: (id) => chatApi.retry(id),
  discard: (id) => chatApi.discard(id),
  openThread: (root, around) => chatApi.openThread(root, around),
};
