import "./message.css";
import { useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { avatarTone, formatList, formatTime, initials } from "../../../ui/format";
import { Plus } from "../../../ui/icons";
import { popupPadding } from "../../../ui/frame";
import {
  QUICK_REACTIONS, bubble_kind, can_edit, can_open_thread, content_of, menu_entries, selected_quote,
  send_block, messageCommands, show_failure, copy_text, system_event, system_message_text, PollView,
  LinkPreviewCard, type ConversationFacts, type Message, type MenuEntry, type MenuFacts,
} from "../../message";
import { RichText } from "./rich_text";
import { StickerButton, stickerRefOfMessage } from "../../stickers";
import { MessageFiles } from "../../files";

export interface BubbleActions {
  reply?(m: Message, quote: string | null): void;
  edit?(m: Message): void;
  forward?(m: Message): void;
  toggleSelect?(m: Message): void;
  readers?(m: Message): void;
  remove?(m: Message): void;
  report?(m: Message): void;
  emojiPicker?(m: Message): void;
  focusComposer?(): void;
  jumpTo?(seq: number): void;
  /** Opens a thread at a root, around a reply; the chat's thread panel when given. */
  openThread?(rootId: string, aroundSeq: number | null): void;
  /** The bar under a thread root; the bubble draws a plain reply count without it. */
  threadBar?(m: Message): ReactNode;
}

export interface BubbleProps {
  message: Message;
  me: string;
  own: boolean;
  senderName: string | null;
  showAvatar?: boolean;
  isGroup: boolean;
  read: boolean;
  ticks?: boolean;
  receipts?: boolean;
  quote: { name: string; text: string; seq: number | null } | null;
  myUsername: string;
  nameOf: (id: string) => string;
  leaving?: boolean;
  picking?: boolean;
  selected?: boolean;
  inThread?: boolean;
  conversation: ConversationFacts;
  /** Why an unreadable message cannot be read yet, when something here can change it. */
  unreadableWhy?: string;
  actions?: BubbleActions;
}

const SHORT_CODES: Record<string, string> = { "👍": "thumbsup", "❤️": "heart", "😂": "joy", "😮": "open_mouth", "😢": "cry", "🙏": "pray" };

function copyElementKey(kind: string): Key {
  return kind === "link" ? "msg.copyLink" : kind === "email" ? "msg.copyAddress" : kind === "phone" ? "msg.copyNumber" : "msg.copyThis";
}

export function MessageBubble(p: BubbleProps) {
  const t = useTranslator();
  const lang = useLang();
  const m = p.message;
  const a = p.actions ?? {};
  const ticks = p.ticks ?? true;
  const receipts = p.receipts ?? true;
  const inThread = p.inThread ?? false;
  const [menuOpen, setMenuOpen] = useState(false);
  const [quote, setQuote] = useState<string | null>(null);
  const [element, setElement] = useState<MenuFacts["element"]>(null);
  const [readAt, setReadAt] = useState<string | null>(null);
  const textBox = useRef<HTMLDivElement>(null);
  // Set by the entries that hand the keyboard to the composer, so that closing the menu
  // does not take the focus back to its button.
  const toComposer = useRef(false);
  // The thread's box focuses itself while this menu still holds the focus: the closing
  // menu hands it over instead of taking it back to the bubble.
  const toThread = useRef(false);
  const block = send_block(p.conversation);
  const openThread = (root: string, around: number | null) => {
    if (a.openThread) a.openThread(root, around);
    else messageCommands.openThread(root, around).catch(show_failure);
  };
  const mayReact = block !== "restricted";
  const maySend = block === null;
  const content = useMemo(() => content_of(m, p.conversation, p.me), [m, p.conversation, p.me]);
  const kind = bubble_kind(m, content, { senderName: !!p.senderName, quote: !!p.quote, inThread });

  if (m.kind === "system") {
    const call = system_event(m.body)?.event === "call";
    return <div className={call ? "msg-call" : "msg-system"} role="note">{system_message_text(m.body, t, p.nameOf ? { me: p.me, nameOf: p.nameOf } : undefined)}</div>;
  }

  const deleted = !!m.deleted_at;
  const facts: MenuFacts = { own: p.own, isGroup: p.isGroup, inThread, receipts, ticks, read: p.read, element };
  const entries = menu_entries(m, p.conversation, facts, quote);
  const mine = (emoji: string) => m.reactions.some((r) => r.emoji === emoji && r.user_ids.includes(p.me));
  const react = (emoji: string, on: boolean) => { messageCommands.react(m.id, emoji, on).catch(show_failure); };

  const prepareMenu = (target: EventTarget | null) => {
    const sel = typeof window !== "undefined" ? window.getSelection() : null;
    let q: string | null = null;
    if (sel && !sel.isCollapsed && textBox.current && textBox.current.contains(sel.anchorNode) && textBox.current.contains(sel.focusNode)) {
      q = selected_quote(sel.toString(), m.body ?? "");
    }
    setQuote(q);
    const el = target instanceof Element ? target.closest<HTMLElement>("[data-copy]") : null;
    setElement(el ? { kind: (el.dataset.copyKind as "link") ?? "copy", value: el.dataset.copy ?? "" } : null);
    if (p.own && p.conversation.kind === "dm" && p.read && receipts && ticks) {
      messageCommands.receipts(m.id).then((r) => {
        // the other person of a direct chat is the one reader
        const first = r.read[0]?.read_at;
        if (first) setReadAt(formatTime(first, lang));
      }, () => undefined);
    }
  };
  const openMenu = (target: EventTarget | null) => {
    if (deleted || p.leaving) return;
    prepareMenu(target);
    setMenuOpen(true);
  };
  const copyBody = () => { void copy_text(m.body ?? ""); };

  const run: Record<MenuEntry, () => void> = {
    reactions: () => undefined,
    reply: () => { toComposer.current = true; a.reply?.(m, null); },
    reply_quote: () => { toComposer.current = true; a.reply?.(m, quote); },
    thread: () => { toThread.current = true; openThread(m.thread_root_id ?? m.id, m.thread_root_id ? m.seq : null); },
    copy_element: () => { if (element) void copy_text(element.value); },
    copy_text: copyBody,
    forward: () => a.forward?.(m),
    pin: () => { messageCommands.pin(m.id, true).catch(show_failure); },
    unpin: () => { messageCommands.pin(m.id, false).catch(show_failure); },
    readers: () => a.readers?.(m),
    read_at: () => undefined,
    select: () => a.toggleSelect?.(m),
    edit: () => { toComposer.current = true; a.edit?.(m); },
    delete: () => a.remove?.(m),
    report: () => a.report?.(m),
  };
  const label: Partial<Record<MenuEntry, string>> = {
    reply: t("msg.reply"), reply_quote: t("msg.replyQuote"), thread: t("msg.replyThread"),
    copy_element: element ? t(copyElementKey(element.kind)) : "", copy_text: t("msg.copyText"), forward: t("msg.forward"),
    pin: t("msg.pin"), unpin: t("msg.unpin"), readers: t("msg.whoRead"), select: t("chat.select"), edit: t("msg.edit"),
    delete: t("chat.deleteSolo"), report: t("msg.report"),
  };

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || p.leaving) return;
    if (e.key === "Escape") { a.focusComposer?.(); return; }
    if (deleted) return;
    const plain = !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
    if (plain && e.key === "r" && !inThread && maySend) { e.preventDefault(); a.reply?.(m, null); }
    else if (plain && e.key === "t" && can_open_thread(m, p.conversation, inThread, maySend)) { e.preventDefault(); run.thread(); }
    else if (plain && e.key === "e" && can_edit(m, p.own, inThread)) { e.preventDefault(); a.edit?.(m); }
    else if (plain && e.key === "Enter") { e.preventDefault(); openMenu(null); }
    else if (e.ctrlKey && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "c" && entries.includes("copy_text")
      && (window.getSelection()?.isCollapsed ?? true)) { e.preventDefault(); copyBody(); }
  };

  const body = (() => {
    switch (content.type) {
      case "deleted": return <p className="msg-note">{t(content.byAdmin ? "chat.deletedByAdmin" : "chat.deleted")}</p>;
      case "encrypted": return <>
        <p className="msg-note">{t("msg.unreadable")}</p>
        {p.unreadableWhy && <p className="msg-note msg-note-why" data-testid="unreadable-why">{p.unreadableWhy}</p>}
      </>;
      case "poll": return <PollView message={m} poll={m.poll!} disabled={!mayReact || !!p.picking} nameOf={p.nameOf} />;
      case "request_hidden": return <>
        <p className="msg-note">{t("msg.hiddenUntilAccept")}</p>
        {content.body && <div ref={textBox}><RichText text={content.body} myUsername={p.myUsername} /></div>}
      </>;
      case "sticker": {
        const ref = stickerRefOfMessage(m);
        if (!ref) return null;
        return <StickerButton src={ref} size={160} body={m.body} me={p.me} selecting={!!p.picking} />;
      }
      case "files": return <>
        <MessageFiles message={m} />
        {content.body && <div ref={textBox} className="msg-caption"><RichText text={content.body} myUsername={p.myUsername} /></div>}
      </>;
      case "text": return <>
        <div ref={textBox}><RichText text={content.body} myUsername={p.myUsername} /></div>
        {content.preview && m.link_preview && <LinkPreviewCard preview={m.link_preview} ownPreview={m.link_preview.id === m.id} />}
      </>;
    }
  })();

  const forwardName = m.forwarded_from ? p.nameOf(m.forwarded_from.sender_id) : null;
  const threadLink = m.thread_root_id != null && !inThread && !deleted;
  const replies = m.thread?.reply_count ?? 0;

  return (
    <div className={`msg-row ${p.own ? "own" : "other"}`} data-selected={p.selected || undefined} data-leaving={p.leaving || undefined}>
      {!p.own && p.isGroup && <div className="msg-avatar-col">{p.showAvatar && <span className="av av-sm" data-tone={avatarTone(m.sender_id)} aria-hidden="true">{initials(p.nameOf(m.sender_id))}</span>}</div>}
      <div className="msg-col">
        <div className={`bubble bubble-${kind}`} tabIndex={p.leaving ? -1 : 0} data-message-id={m.id} onKeyDown={onKey}
          onContextMenu={(e: MouseEvent) => { if (deleted) return; e.preventDefault(); openMenu(e.target); }}
          onClick={() => { if (p.picking) a.toggleSelect?.(m); }}>
          {p.senderName && <div className="msg-sender" dir="auto">{p.senderName}</div>}
          {threadLink && <button type="button" className="msg-thread-link" onClick={(e) => { e.stopPropagation(); openThread(m.thread_root_id!, m.seq); }}>{t("msg.inThread")}</button>}
          {m.forwarded_from && !deleted && <div className="msg-forward">{forwardName === t("msg.formerMember") ? t("msg.forwarded") : t("msg.forwardedFrom", { name: forwardName ?? "" })}</div>}
          {p.quote && !deleted && (
            <button type="button" className="msg-quote" aria-label={t("msg.replyTo", { name: p.quote.name })}
              onClick={(e) => { e.stopPropagation(); if (p.quote?.seq != null) a.jumpTo?.(p.quote.seq); }}>
              <span className="msg-quote-name" dir="auto">{p.quote.name}</span>
              <span className="msg-quote-text" dir="auto">{p.quote.text}</span>
            </button>
          )}
          <div className="msg-content">{body}</div>
          <div className="msg-line">
            {!deleted && m.pinned_at && <span className="msg-pin">{t("msg.pinned")}</span>}
            {!deleted && m.edited_at && <span className="msg-edited">{t("msg.edited")}</span>}
            <time className="msg-time" dateTime={m.created_at}>{formatTime(m.created_at, lang)}</time>
            {p.own && !deleted && ticks && <span className={`msg-tick ${p.read ? "read" : ""}`} role="img" aria-label={t(p.read ? "msg.read" : "msg.sent")}>{p.read ? "✓✓" : "✓"}</span>}
          </div>
          {!deleted && (
            <Menu.Root open={menuOpen} onOpenChange={(o) => { if (o) prepareMenu(null); setMenuOpen(o); }}>
              <Menu.Trigger asChild>
                <button type="button" className="msg-menu-btn" aria-label={t("msg.options")} tabIndex={-1} onClick={(e) => e.stopPropagation()}>⋯</button>
              </Menu.Trigger>
              <Menu.Portal>
                <Menu.Content className="menu-popup msg-menu" sideOffset={4} collisionPadding={popupPadding()} aria-label={t("msg.options")}
                  onPointerUpCapture={(e) => { if (e.button !== 0) e.preventDefault(); }}
                  onCloseAutoFocus={(e) => {
                    if (toThread.current) {
                      toThread.current = false;
                      const box = document.querySelector<HTMLElement>("[data-testid=thread-panel] textarea");
                      if (box) { e.preventDefault(); box.focus(); }
                      return;
                    }
                    if (!toComposer.current) return;
                    toComposer.current = false;
                    e.preventDefault();
                    a.focusComposer?.();
                  }}>
                  {entries.map((e) => e === "reactions" ? (
                    <div key={e} className="msg-quick" role="group">
                      {QUICK_REACTIONS.map((q) => (
                        <Menu.Item key={q} className="msg-quick-item" data-pressed={mine(q) || undefined}
                          aria-label={t(mine(q) ? "chat.removeReaction" : "chat.reactWith", { emoji: q })} onSelect={() => react(q, !mine(q))}>{q}</Menu.Item>
                      ))}
                      <Menu.Item className="msg-quick-item msg-quick-more" aria-label={t("chat.moreReactions")} onSelect={() => setTimeout(() => a.emojiPicker?.(m), 0)}><Plus size={18} /></Menu.Item>
                    </div>
                  ) : e === "read_at" ? (readAt && <div key={e} className="menu-note">{t("msg.readAt", { time: readAt })}</div>) : (
                    <div key={e}>
                      {e === "delete" && <div className="menu-sep" role="separator" />}
                      <Menu.Item className="menu-item" onSelect={run[e]}>{label[e]}</Menu.Item>
                    </div>
                  ))}
                </Menu.Content>
              </Menu.Portal>
            </Menu.Root>
          )}
        </div>
        {!deleted && m.reactions.length > 0 && (
          <div className="msg-reactions">
            {m.reactions.map((r) => {
              const pressed = r.user_ids.includes(p.me);
              const code = SHORT_CODES[r.emoji];
              return (
                <button key={r.emoji} type="button" className="chip-reaction" aria-pressed={pressed} disabled={!mayReact}
                  aria-label={`${r.emoji}${code ? ` :${code}:` : ""} ${r.count}: ${formatList(r.user_ids.map(p.nameOf), lang)}`}
                  title={t("chat.reactionBy", { emoji: r.emoji, n: r.count, names: formatList(r.user_ids.map(p.nameOf), lang) })}
                  onClick={() => react(r.emoji, !pressed)}>
                  <span>{r.emoji}</span><span className="chip-count">{r.count}</span>
                </button>
              );
            })}
            {mayReact && <button type="button" className="chip-reaction chip-add" aria-label={t("chat.addReaction")} onClick={() => a.emojiPicker?.(m)}><Plus size={14} /></button>}
          </div>
        )}
        {replies > 0 && !inThread && (a.threadBar ? a.threadBar(m) : (
          <button type="button" className="msg-thread-bar" onClick={() => openThread(m.id, null)}>
            {t("msg.replies", { n: replies })}
          </button>
        ))}
      </div>
    </div>
  );
}

