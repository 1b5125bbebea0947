import { useState } from "react";
import * as Pop from "@radix-ui/react-dropdown-menu";
import { useTranslator } from "../../../i18n/i18n";
import { avatarTone, initials } from "../../../ui/format";
import { chatState } from "../../chat";
import { resolve_mention, messageCommands, type KnownUser } from "../../message";

function knownUsers(): KnownUser[] {
  const s = chatState.now();
  const out: KnownUser[] = [];
  for (const c of Object.values(s.conversations)) if (c.other_user) out.push(c.other_user as KnownUser);
  for (const d of Object.values(s.details)) for (const m of d.members ?? []) out.push(m.user as KnownUser);
  return out;
}

type CardState = { step: "looking" } | { step: "missing" } | { step: "found"; user: KnownUser };

export function PersonChip({ text, myUsername }: { text: string; myUsername: string }) {
  const t = useTranslator();
  const name = text.slice(1);
  const mine = name.toLowerCase() === myUsername.toLowerCase();
  const [card, setCard] = useState<CardState>({ step: "looking" });
  const [busy, setBusy] = useState(false);
  if (/^(all|everyone)$/i.test(name)) return <span className="rt-mention rt-mention-all">{text}</span>;
  const open = (on: boolean) => {
    if (!on) return;
    setCard({ step: "looking" });
    void resolve_mention(name, knownUsers(), messageCommands.searchUsers).then((user) =>
      setCard(user ? { step: "found", user } : { step: "missing" }));
  };
  const message = (userId: string) => {
    setBusy(true);
    messageCommands.startDm(userId).then((id) => {
      if (typeof id === "string") void chatState.now().open(id);
    }, () => setBusy(false));
  };
  return (
    <Pop.Root onOpenChange={open}>
      <Pop.Trigger asChild>
        <button type="button" className="rt-mention" data-mine={mine || undefined} onClick={(e) => e.stopPropagation()}>{text}</button>
      </Pop.Trigger>
      <Pop.Portal>
        <Pop.Content className="menu-popup person-card" sideOffset={4} onClick={(e) => e.stopPropagation()}>
          {card.step === "looking" && <p className="person-note">{t("msg.lookingUp")}</p>}
          {card.step === "missing" && <p className="person-note">{t("msg.noOneCalled", { name })}</p>}
          {card.step === "found" && <div className="person-found">
            <span className="av" data-tone={avatarTone(card.user.id)} aria-hidden="true">{initials(card.user.display_name)}</span>
            <div className="person-names">
              <strong>{card.user.display_name}</strong>
              <span dir="ltr">@{card.user.username}</span>
              {card.user.custom_status?.text && <span>{card.user.custom_status.emoji} {card.user.custom_status.text}</span>}
            </div>
            {card.user.username.toLowerCase() !== myUsername.toLowerCase() &&
              <Pop.Item className="menu-item" disabled={busy} onSelect={() => message(card.user.id)}>{t("msg.message")}</Pop.Item>}
          </div>}
        </Pop.Content>
      </Pop.Portal>
    </Pop.Root>
  );
}
