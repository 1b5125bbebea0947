import { useEffect, useMemo, useState, type MouseEvent, type ReactNode } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useTranslator } from "../../../i18n/i18n";
import { toastState } from "../../toast";
import {
  split_code_fences, tokenize_message_text, code_language_of, load_highlighter, copy_text, is_web_address,
  messageCommands, type Token,
} from "../../message";
import { PersonChip } from "./person_card";

const stop = (e: MouseEvent) => e.stopPropagation();

function useCopied(): [boolean, (value: string) => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(t);
  }, [copied]);
  return [copied, (value) => { void copy_text(value).then((ok) => ok && setCopied(true)); }];
}

function CopyChip({ text, value, kind }: { text: string; value: string; kind: "code" | "number" }) {
  const t = useTranslator();
  const [copied, copy] = useCopied();
  return (
    <button type="button" className={`rt-${kind}`} title={t("msg.clickToCopy")} data-copy={value} data-copy-kind="copy"
      data-copied={copied || undefined} onClick={(e) => { stop(e); copy(value); }}>
      {copied ? t("common.copied") : text}
    </button>
  );
}

function ContactChip({ token }: { token: Extract<Token, { type: "email" | "phone" }> }) {
  const t = useTranslator();
  const value = token.type === "email" ? token.address : token.number;
  const copy = () => { void copy_text(value).then((ok) => ok && toastState.now().show("ok", t("common.copied"))); };
  const open = () => {
    messageCommands.openContact(token.type, value).catch(() =>
      toastState.now().show("error", t(token.type === "email" ? "msg.noEmailApp" : "msg.noCallApp")));
  };
  return (
    <Menu.Root>
      <Menu.Trigger asChild>
        <button type="button" className="rt-contact" data-copy={value} data-copy-kind={token.type} onClick={stop}>{token.text}</button>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu-popup" sideOffset={4} onClick={stop}>
          {token.type === "phone" ? <>
            <Menu.Item className="menu-item" onSelect={copy}>{t("msg.copyNumber")}</Menu.Item>
            <Menu.Item className="menu-item" onSelect={open}>{t("msg.call")}</Menu.Item>
          </> : <>
            <Menu.Item className="menu-item" onSelect={open}>{t("msg.writeEmail")}</Menu.Item>
            <Menu.Item className="menu-item" onSelect={copy}>{t("msg.copyAddress")}</Menu.Item>
          </>}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function TokenView({ token, myUsername }: { token: Token; myUsername: string }): ReactNode {
  switch (token.type) {
    case "text": return token.text;
    case "link":
      return (
        <a className="rt-link" href={is_web_address(token.url) ? token.url : undefined} data-copy={token.url} data-copy-kind="link"
          onClick={(e) => {
            e.preventDefault();
            stop(e);
            if (is_web_address(token.url)) messageCommands.openLink(token.url).catch(() => undefined);
          }}>{token.text}</a>
      );
    case "mention": return <PersonChip text={token.text} myUsername={myUsername} />;
    case "email":
    case "phone": return <ContactChip token={token} />;
    case "number":
    case "code": return <CopyChip text={token.text} value={token.value} kind={token.type} />;
  }
}

export function CodePanel({ lang, code }: { lang: string | null; code: string }) {
  const t = useTranslator();
  const [copied, copy] = useCopied();
  const [html, setHtml] = useState<string | null>(null);
  const language = lang ? code_language_of(lang) : null;
  useEffect(() => {
    setHtml(null);
    if (!language || language === "plaintext") return;
    let live = true;
    void load_highlighter().then((h) => {
      if (!live || !h) return;
      try { setHtml(h(code, language)); } catch { /* stays plain */ }
    });
    return () => { live = false; };
  }, [code, language]);
  return (
    <div className="rt-panel" dir="ltr" onClick={stop}>
      <div className="rt-panel-bar">
        <span className="rt-panel-lang">{lang ?? t("msg.code")}</span>
        <button type="button" className="rt-panel-copy" onClick={() => copy(code)}>{copied ? t("common.copied") : t("msg.copyCode")}</button>
      </div>
      {html !== null
        // The highlighter's output: it escapes the code it is given.
        ? <pre className="rt-pre hljs"><code dangerouslySetInnerHTML={{ __html: html }} /></pre>
        : <pre className="rt-pre"><code>{code}</code></pre>}
    </div>
  );
}

export function RichText({ text, myUsername }: { text: string; myUsername: string }) {
  const segments = useMemo(() => split_code_fences(text).map((s) =>
    s.type === "text" ? { ...s, tokens: tokenize_message_text(s.text) } : s), [text]);
  return (
    <div className="rt" dir="auto">
      {segments.map((s, i) => s.type === "code"
        ? <CodePanel key={i} lang={s.lang} code={s.code} />
        : <span key={i} className="rt-text">{s.tokens.map((tk, j) => <TokenView key={j} token={tk} myUsername={myUsername} />)}</span>)}
    </div>
  );
}
