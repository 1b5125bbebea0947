// Where the sign-in is kept. Without a password keyring the program keeps the sign-in
// and the key of the encrypted chats in memory only: the window says so before the
// sign-in and in the shell, and after a start that found the last run's encrypted
// files gone for that reason it says that, rather than that the computer was removed.
import { useEffect, useState } from "react";
import { accountApi } from "../../../ipc/api";

export type KeyringState = { kept: boolean; forgot: boolean };

function read(v: unknown): KeyringState | null {
  if (typeof v !== "object" || v === null) return null;
  const { kept, forgot } = v as { kept?: unknown; forgot?: unknown };
  if (typeof kept !== "boolean" || typeof forgot !== "boolean") return null;
  return { kept, forgot };
}

/** The program's answer, or null until it came (or when it failed). */
export function useKeyringState(): KeyringState | null {
  const [state, setState] = useState<KeyringState | null>(null);
  useEffect(() => {
    let live = true;
    accountApi.keyring().then((v) => { if (live) setState(read(v)); }, () => { if (live) setState(null); });
    return () => { live = false; };
  }, []);
  return state;
}
