// The sidebar's spaces tab: each space with its channel list, folded or not, a row to
// browse a space's channels, and, in no space yet, a row to browse spaces.
import type { CSSProperties } from "react";
import type { ConversationSummary, Space } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { ChevronDown, ChevronRight, Compass, Hash } from "../../../ui/icons";
import { chatState } from "../../chat";
import { spacesDialogs } from "../store/spaces_dialogs";
import { expandedSpacesStore } from "../store/expanded_spaces";
import { SpaceIcon } from "../parts/space_icon";

/** The joined channels of a space, by title. */
export function channelsOf(conversations: Record<string, ConversationSummary>, spaceId: string): ConversationSummary[] {
  return Object.values(conversations)
    .filter((c) => c.kind === "channel" && c.channel?.space_id === spaceId)
    .sort((a, b) => (a.title ?? "").localeCompare(b.title ?? ""));
}

// New rows unfold one after another, each a step later, at most five steps.
const stagger = (i: number): CSSProperties => ({ animationDelay: `${Math.min(i, 5) * 18}ms` });

function SpaceBlock({ space, open, onOpen }: { space: Space; open: string | null; onOpen(id: string): void }) {
  const t = useTranslator();
  const conversations = chatState.use((s) => s.conversations);
  const expanded = expandedSpacesStore((s) => s.ids.includes(space.id));
  const name = String(space.name ?? "");
  const channels = expanded ? channelsOf(conversations, space.id) : [];
  return (
    <li className="spc" data-testid="space-row" data-space={space.id}>
      <button type="button" className="spc-head" aria-expanded={expanded} onClick={() => expandedSpacesStore.getState().toggle(space.id)}>
        {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} className="flip" />}
        <SpaceIcon icon={space.icon as string | null} />
        <span className="spc-name ell"><bdi>{name}</bdi></span>
      </button>
      {expanded && (
        <ul className="chn-list">
          {channels.map((c, i) => (
            <li key={c.id} className="chn-fold" style={stagger(i)}>
              <button type="button" className="chn" aria-current={c.id === open || undefined} data-drop-chat={c.id} onClick={() => onOpen(c.id)}>
                <Hash size={14} /><span className="ell"><bdi>{c.title ?? ""}</bdi></span>
                {c.unread_count > 0 && <span className={c.muted ? "badge badge-muted" : "badge"}>{c.unread_count > 99 ? "99+" : c.unread_count}</span>}
              </button>
            </li>
          ))}
          <li className="chn-fold" style={stagger(channels.length)}>
            <button type="button" className="chn chn-more" onClick={() => spacesDialogs.getState().show("browseChannels", space)}>
              <Compass size={14} /><span>{t("spaces.browseChannels")}</span>
            </button>
          </li>
        </ul>
      )}
    </li>
  );
}

export function SpacesSection({ onOpen }: { onOpen(id: string): void }) {
  const t = useTranslator();
  const spaces = chatState.use((s) => s.spaces);
  const open = chatState.use((s) => s.openId);
  if (spaces === null) return null;
  return (
    <div className="rows-scroll spaces-section" data-testid="spaces-section">
      <ul className="spc-list" aria-label={t("spaces.title")}>
        {spaces.map((s) => <SpaceBlock key={s.id} space={s} open={open} onOpen={onOpen} />)}
      </ul>
      {spaces.length === 0 && (
        <button type="button" className="chn chn-more" onClick={() => spacesDialogs.getState().show("browseSpaces")}>
          <Compass size={14} /><span>{t("spaces.browseSpaces")}</span>
        </button>
      )}
    </div>
  );
}
