import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { X } from "../../../ui/icons";
import type { Message, Poll } from "../parts/records";
import { next_poll_choices, poll_counts, poll_problem, repeated_options, POLL_MAX_OPTIONS } from "../parts/poll";
import { messageCommands } from "../parts/commands";
import { show_failure } from "../parts/notice";

export function PollView({ message, poll, disabled, nameOf }: { message: Message; poll: Poll; disabled: boolean; nameOf: (id: string) => string }) {
  const t = useTranslator();
  const [pending, setPending] = useState<number[] | null>(null);
  const [votes, setVotes] = useState(false);
  // A new copy of the poll from the service replaces what was just sent.
  useEffect(() => setPending(null), [poll]);
  const { chosen, total, counts } = poll_counts(poll, pending);
  const press = (i: number) => {
    if (disabled) return;
    const next = next_poll_choices(poll, chosen, i);
    setPending(next);
    messageCommands.vote(message.id, next).catch((e) => { setPending(null); show_failure(e); });
  };
  return (
    <div className="poll" onClick={(e) => e.stopPropagation()}>
      <div className="poll-q">{poll.question}</div>
      <div className="poll-hint">{t(poll.multi ? "poll.pickMany" : "poll.pickOne")}</div>
      <div role={poll.multi ? "group" : "radiogroup"} className="poll-options">
        {poll.options.map((o, i) => {
          const on = chosen.includes(i);
          const pct = total > 0 ? Math.round((counts[i] / total) * 100) : 0;
          return (
            <button key={i} type="button" className="poll-opt" role={poll.multi ? "checkbox" : "radio"} aria-checked={on}
              aria-disabled={disabled || undefined} aria-label={counts[i] === 1 ? t("poll.optionLabelOne", { text: o.text }) : t("poll.optionLabel", { text: o.text, n: counts[i] })} onClick={() => press(i)}>
              <span className={`poll-mark ${poll.multi ? "box" : "dot"}`} data-on={on || undefined} aria-hidden="true" />
              <span className="poll-text">{o.text}</span>
              <span className="poll-count">{counts[i]}</span>
              <span className="poll-bar" aria-hidden="true"><span style={{ width: `${pct}%` }} /></span>
            </button>
          );
        })}
      </div>
      <button type="button" className="poll-votes" disabled={total === 0} onClick={() => setVotes(true)}>
        {total === 0 ? t("poll.noVotes") : t("poll.viewVotes", { n: total })}
      </button>
      <Dialog open={votes} onClose={() => setVotes(false)} title={t("poll.votes")}>
        <p className="poll-q">{poll.question}</p>
        {poll.options.map((o, i) => (
          <section key={i} className="poll-voters">
            <h4>{o.text} <span>{o.voters.length === 1 ? t("poll.oneVote") : t("poll.nVotes", { n: o.voters.length })}</span></h4>
            <ul>{o.voters.map((v) => <li key={v}>{nameOf(v)}</li>)}</ul>
          </section>
        ))}
      </Dialog>
    </div>
  );
}

export function NewPollDialog({ open, conversationId, onClose }: { open: boolean; conversationId: string; onClose: () => void }) {
  const t = useTranslator();
  const multiId = useId();
  const [question, setQuestion] = useState("");
  const [options, setOptions] = useState(["", ""]);
  const [multi, setMulti] = useState(false);
  const [busy, setBusy] = useState(false);
  const [tried, setTried] = useState(false);
  const fields = useRef<(HTMLInputElement | null)[]>([]);
  const focusNext = useRef<number | null>(null);
  useEffect(() => {
    if (!open) return;
    setQuestion(""); setOptions(["", ""]); setMulti(false); setBusy(false); setTried(false);
  }, [open]);
  useEffect(() => {
    if (focusNext.current !== null) { fields.current[focusNext.current]?.focus(); focusNext.current = null; }
  });
  const problem = poll_problem(question, options);
  const repeats = tried && problem === "repeat" ? repeated_options(options) : new Set<number>();
  const add = () => {
    if (options.length >= POLL_MAX_OPTIONS) return;
    focusNext.current = options.length;
    setOptions([...options, ""]);
  };
  const onKey = (i: number) => (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (i === options.length - 1) add();
    else fields.current[i + 1]?.focus();
  };
  const send = () => {
    setTried(true);
    if (problem || busy) return;
    setBusy(true);
    messageCommands.sendPoll(conversationId, question.trim(), options.map((o) => o.trim()).filter((o) => o !== ""), multi)
      .then(() => onClose(), show_failure).finally(() => setBusy(false));
  };
  const problemText = { question: t("poll.needQuestion"), count: t("poll.needOptions"), repeat: t("poll.repeatOption") };
  return (
    <Dialog open={open} onClose={() => { if (!busy) onClose(); }} closable={!busy} title={t("poll.title")}
      footer={<button type="button" className="btn btn-primary" disabled={busy} onClick={send}>{t("poll.send")}</button>}>
      <div className="poll-form">
        <div className="input" data-invalid={(tried && problem === "question") || undefined}>
          <input autoFocus dir="auto" maxLength={300} placeholder={t("poll.ask")} aria-label={t("poll.ask")} value={question}
            aria-invalid={(tried && problem === "question") || undefined} onChange={(e) => setQuestion(e.target.value)} />
        </div>
        {options.map((o, i) => (
          <div key={i} className="poll-form-row">
            <div className="input" data-invalid={repeats.has(i) || undefined}>
              <input ref={(el) => { fields.current[i] = el; }} dir="auto" maxLength={100} placeholder={t("poll.option", { n: i + 1 })}
                aria-label={t("poll.option", { n: i + 1 })} value={o} aria-invalid={repeats.has(i) || undefined} onKeyDown={onKey(i)}
                onChange={(e) => setOptions(options.map((x, k) => (k === i ? e.target.value : x)))} />
            </div>
            {options.length > 2 && <button type="button" className="ib" aria-label={t("poll.remove")}
              onClick={() => setOptions(options.filter((_, k) => k !== i))}><X size={18} /></button>}
          </div>
        ))}
        {options.length < POLL_MAX_OPTIONS && <button type="button" className="btn btn-ghost btn-sm poll-form-add" onClick={add}>{t("poll.addOption")}</button>}
        <div className="poll-form-multi">
          <label htmlFor={multiId}>{t("poll.multi")}</label>
          <button id={multiId} type="button" role="switch" className="sw" aria-checked={multi} onClick={() => setMulti(!multi)}>
            <span className="sw-knob" aria-hidden="true" />
          </button>
        </div>
        {tried && problem && <p className="field-error" role="alert">{problemText[problem]}</p>}
      </div>
    </Dialog>
  );
}
