import { bridge } from "./bridge";
import type { CommandArgs, CommandName, CommandResults } from "./contract.gen";

/** What every failing command gives the caller: a dotted code and the service's request id. */
export class CommandError extends Error {
  readonly code: string;
  readonly requestId: string | null;
  constructor(code: string, requestId: string | null = null) {
    super(code);
    this.name = "CommandError";
    this.code = code;
    this.requestId = requestId;
  }
}

export function isErrorReply(value: unknown): value is { code: string; request_id?: unknown } {
  return typeof value === "object" && value !== null && typeof (value as { code?: unknown }).code === "string";
}

export function toCommandError(value: unknown): CommandError {
  if (value instanceof CommandError) return value;
  if (isErrorReply(value)) {
    const rid = value.request_id;
    return new CommandError(value.code, typeof rid === "string" ? rid : null);
  }
  return new CommandError("client.ipc");
}

/** The code of any failure: a command error's own, "client.ipc" for anything else. */
export function errorCode(e: unknown): string {
  return e instanceof CommandError ? e.code : "client.ipc";
}

export interface InvokeOptions { headers?: Record<string, string> }

/** Invokes a command; resolves to its result, rejects only with a CommandError. */
export async function invokeCommand<C extends CommandName>(
  command: C,
  args?: CommandArgs[C],
  options?: InvokeOptions,
): Promise<CommandResults[C]> {
  const b = bridge();
  if (!b) throw new CommandError("client.ipc");
  let result: unknown;
  try {
    result = await b.invoke(command, args ?? {}, options);
  } catch (e) {
    throw toCommandError(e);
  }
  return result as CommandResults[C];
}
