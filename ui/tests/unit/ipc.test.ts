import { afterEach, describe, expect, it } from "vitest";
import contract from "../../../contract/contract.json";
import { CommandError, invokeCommand, isErrorReply } from "../../src/ipc/invoke";
import { API_OBJECTS, chatApi, filesApi, callWindowApi } from "../../src/ipc/api";
import { sendOptions, pendingFileId } from "../../src/ipc/helpers";
import { COMMANDS } from "../../src/ipc/contract.gen";
import { errorKey, translate } from "../../src/i18n/i18n";

interface Call { command: string; args: unknown; options?: { headers?: Record<string, string> } }

function scriptBridge(reply: (c: Call) => Promise<unknown>) {
  const calls: Call[] = [];
  window.__VY__ = {
    invoke: (command, args, options) => { const c = { command, args, options }; calls.push(c); return reply(c); },
    listen: async () => 1,
    unlisten: async () => null,
  };
  return calls;
}

afterEach(() => { delete window.__VY__; });

describe("invokeCommand error mapping", () => {
  const cases: [string, unknown, string, string | null][] = [
    ["command error with request id", { code: "message.not_found", request_id: "req-1" }, "message.not_found", "req-1"],
    ["command error without request id", { code: "file.empty" }, "file.empty", null],
    ["request id null", { code: "file.empty", request_id: null }, "file.empty", null],
    ["numeric code", { code: 404 }, "client.ipc", null],
    ["plain text", "missing argument conversationId of chat_open", "client.ipc", null],
    ["null", null, "client.ipc", null],
    ["an Error", new Error("bridge down"), "client.ipc", null],
  ];
  it.each(cases)("%s", async (_name, rejection, code, requestId) => {
    scriptBridge(() => Promise.reject(rejection));
    const err = await invokeCommand("chat_open", { conversationId: "x" }).catch((e) => e);
    expect(err).toBeInstanceOf(CommandError);
    expect(err.name).toBe("CommandError");
    expect(err.message).toBe(code);
    expect(err.code).toBe(code);
    expect(err.requestId).toBe(requestId);
  });

  it("without a bridge fails with client.ipc", async () => {
    const err = await invokeCommand("app_info").catch((e) => e);
    expect(err.code).toBe("client.ipc");
  });

  it("passes results through unchanged and sends an empty object without arguments", async () => {
    const calls = scriptBridge(async () => ({ version: "0.5.0", platform: "linux" }));
    await expect(invokeCommand("app_info")).resolves.toEqual({ version: "0.5.0", platform: "linux" });
    expect(calls[0]).toMatchObject({ command: "app_info", args: {} });
  });

  it("isErrorReply needs an object with a text code", () => {
    expect(isErrorReply({ code: "x" })).toBe(true);
    expect(isErrorReply({ code: 1 })).toBe(false);
    expect(isErrorReply(null)).toBe(false);
    expect(isErrorReply("x")).toBe(false);
  });

  it("shows the generic text for client.ipc and the code's text otherwise", () => {
    expect(errorKey("client.ipc", "Win32")).toBe("error.generic");
    expect(errorKey("message.too_long", "Win32")).toBe("error.generic");
    expect(errorKey("e2e.needs_setup", "Win32")).toBe("error.e2e.needs_setup");
    expect(errorKey("client.storage", "Win32")).toBe("error.client.storage");
    expect(errorKey("client.storage", "Linux x86_64")).toBe("error.client.storage.linux");
    expect(translate("en", "error.reference", { id: "r-9" })).toBe("Reference: r-9");
  });
});

describe("catalogue", () => {
  it("has 219 commands: 204 tasks, 15 at once of which 5 in the dispatcher", () => {
    expect(COMMANDS).toHaveLength(219);
    expect(COMMANDS.filter((c) => c.runs === "task")).toHaveLength(204);
    expect(COMMANDS.filter((c) => c.runs !== "task")).toHaveLength(15);
    expect(COMMANDS.filter((c) => c.runs === "dispatcher").map((c) => c.name).sort())
      .toEqual(["app_info", "general_prefs", "links_take", "notify_prefs", "set_tray_unread"]);
    const count = (s: string) => COMMANDS.filter((c) => c.state.includes(s)).length;
    expect([count("core"), count("staging"), count("shell"), count("sink"), count("pending"), count("link")])
      .toEqual([187, 13, 4, 2, 2, 1]);
    expect(COMMANDS.filter((c) => c.state.length === 0)).toHaveLength(18);
  });

  it("reaches every command through its API operation with exactly the declared argument keys", async () => {
    const calls = scriptBridge(async () => null);
    let operations = 0;
    const reached = new Set<string>();
    for (const cmd of contract.commands) {
      for (const ref of cmd.ui) {
        if (ref.api === "updaterStore") continue;
        const api = (API_OBJECTS as unknown as Record<string, Record<string, (...a: unknown[]) => Promise<unknown>>>)[ref.api];
        const fn = api?.[ref.op];
        expect(fn, `${ref.api}.${ref.op}`).toBeTypeOf("function");
        const arity = fn.length;
        const dummy = Array.from({ length: Math.max(arity, 3) }, (_v, i) => (i === 1 && cmd.name === "files_stage_bytes" ? new Uint8Array([1]) : i === 0 && cmd.name === "chat_threads" ? { conversationId: "c" } : i === 2 && cmd.name === "call_window_start" ? { chat: {} } : i === 1 && cmd.name === "sticker_pack_update" ? {} : "v"));
        await fn(...dummy);
        const last = calls[calls.length - 1];
        expect(last.command).toBe(cmd.name);
        if (cmd.name !== "files_stage_bytes") {
          expect(Object.keys(last.args as object).sort(), cmd.name).toEqual(cmd.args.map((a) => a.name).sort());
        }
        reached.add(cmd.name);
        operations++;
      }
    }
    expect(operations).toBe(219);
    expect(reached.size).toBe(217);
    expect(Object.keys(API_OBJECTS)).toHaveLength(15);
  });
});

describe("argument builders", () => {
  it("receipts and typing fill their defaults", async () => {
    const calls = scriptBridge(async () => null);
    await chatApi.receipts("m1");
    await chatApi.typing("c1");
    expect(calls[0].args).toEqual({ messageId: "m1", tab: null, cursor: null, countsOnly: false });
    expect(calls[1].args).toEqual({ conversationId: "c1", action: "typing" });
  });

  it("stageBytes percent-encodes the name as UTF-8 and defaults the kind", async () => {
    const calls = scriptBridge(async () => ({ token: "t" }));
    await filesApi.stageBytes("résumé ä/b.png", new Uint8Array([1, 2]));
    expect(calls[0].command).toBe("files_stage_bytes");
    expect(calls[0].args).toEqual(new Uint8Array([1, 2]));
    expect(calls[0].options?.headers).toEqual({ "x-vy-name": "r%C3%A9sum%C3%A9%20%C3%A4%2Fb.png", "x-vy-kind": "file" });
  });

  it("callWindowApi.start adds group and chat only with a group", async () => {
    const calls = scriptBridge(async () => null);
    await callWindowApi.start("c1", true);
    await callWindowApi.start("c1", false, { chat: { title: "T" } });
    expect(calls[0].args).toEqual({ conversationId: "c1", video: true });
    expect(calls[1].args).toEqual({ conversationId: "c1", video: false, group: true, chat: { title: "T" } });
  });

  it("sendOptions keeps its key order and drops what has no anchor", () => {
    expect(Object.keys(sendOptions(null))).toEqual([
      "reply_to_id", "reply_quote", "silent", "no_preview", "send_at", "thread_root_id", "also_in_chat",
    ]);
    expect(sendOptions(null, "quote").reply_quote).toBeNull();
    expect(sendOptions("m1", "quote").reply_quote).toBe("quote");
    expect(sendOptions(null, null, false, false, null, null, true).also_in_chat).toBe(false);
    expect(sendOptions(null, null, false, false, null, "r1", true).also_in_chat).toBe(true);
  });

  it("pending file ids address album files from 2 on", () => {
    expect(pendingFileId("abc", 1)).toBe("abc");
    expect(pendingFileId("abc", 2)).toBe("abc.2");
  });
});
