import type { Poll } from "./records";

export interface PollCounts { chosen: number[]; total: number; counts: number[] }

/** What the view shows while `pending` (the choices just sent) is unconfirmed. */
export function poll_counts(poll: Poll, pending: number[] | null): PollCounts {
  const chosen = pending ?? poll.my_choices;
  let total = poll.voters;
  if (pending && pending.length > 0 && poll.my_choices.length === 0) total += 1;
  if (pending && pending.length === 0 && poll.my_choices.length > 0) total -= 1;
  const counts = poll.options.map((o, i) => {
    let n = o.voters.length;
    if (poll.my_choices.includes(i)) n -= 1;
    if (chosen.includes(i)) n += 1;
    return Math.max(0, n);
  });
  return { chosen, total: Math.max(0, total), counts };
}

export function next_poll_choices(poll: Poll, chosen: number[], i: number): number[] {
  if (poll.multi) {
    const next = chosen.includes(i) ? chosen.filter((c) => c !== i) : [...chosen, i];
    return next.sort((a, b) => a - b);
  }
  return chosen.length === 1 && chosen[0] === i ? [] : [i];
}

export const POLL_MAX_OPTIONS = 12;
export type PollProblem = "question" | "count" | "repeat";

export function poll_problem(question: string, options: string[]): PollProblem | null {
  const q = question.trim();
  if (q === "" || [...q].length > 300) return "question";
  const kept = options.map((o) => o.trim()).filter((o) => o !== "");
  if (kept.length < 2 || kept.length > POLL_MAX_OPTIONS) return "count";
  const lower = kept.map((o) => o.toLowerCase());
  if (new Set(lower).size !== lower.length) return "repeat";
  return null;
}

/** Positions of the non-empty options whose text occurs more than once. */
export function repeated_options(options: string[]): Set<number> {
  const norm = options.map((o) => o.trim().toLowerCase());
  const seen = new Map<string, number>();
  for (const n of norm) if (n !== "") seen.set(n, (seen.get(n) ?? 0) + 1);
  return new Set(norm.flatMap((n, i) => (n !== "" && (seen.get(n) ?? 0) > 1 ? [i] : [])));
}
