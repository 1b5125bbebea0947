// The "Stickers" tab of the composer's emoji popover: recently sent stickers and the
// user's packs in picker order, a tab strip, and a grid walked with the arrow keys.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { stickersApi } from "../../../ipc/api";
import { Clock, Settings } from "../../../ui/icons";
import { chatState } from "../../chat";
import type { Sticker } from "../../message";
import { RecentStickers } from "../parts/recent";
import { stickerRefOf } from "../parts/refs";
import { StickerView } from "./sticker_view";

export interface StickerPackView { id: string; title: string; company?: boolean; stickers: Sticker[] }
interface Section { key: string; title: string; items: Sticker[]; pack: StickerPackView | null }

const COLUMNS = 4;
const ROW = 76;
const HEADING = 28;

export function StickerPanel({ me, onSend, onManage }: { me: string; onSend: (s: Sticker, shift: boolean) => void; onManage: () => void }) {
  const t = useTranslator();
  const mine = chatState.use((s) => s.stickers);
  const [recent, setRecent] = useState<Sticker[]>(() => RecentStickers.load(me));
  const [active, setActive] = useState(0);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => { setRecent(RecentStickers.load(me)); }, [me]);
  useEffect(() => { if (!mine) stickersApi.refresh().catch(() => {}); }, [mine]);
  const packs = useMemo(() => (mine?.packs ?? []) as StickerPackView[], [mine]);
  useEffect(() => {
    if (!mine) return;
    const ids = new Set<string>();
    for (const p of packs) for (const s of p.stickers ?? []) ids.add(s.id);
    setRecent([...RecentStickers.keepOnly(me, ids)]);
  }, [mine, packs, me]);

  const sections = useMemo<Section[]>(() => {
    const out: Section[] = [];
    if (recent.length) out.push({ key: "recent", title: t("stickers.recent"), items: recent, pack: null });
    for (const id of mine?.picker ?? []) {
      const pack = packs.find((p) => p.id === id);
      if (pack && pack.stickers?.length) out.push({ key: pack.id, title: pack.title, items: pack.stickers, pack });
    }
    return out;
  }, [recent, mine, packs, t]);

  const sectionEls = () => Array.from(body.current?.querySelectorAll<HTMLElement>(".stkp-section") ?? []);
  // The scroll that a tab's jump causes keeps that tab active, even where the body
  // cannot bring the section all the way to its top.
  const jumping = useRef(false);
  const onScroll = () => {
    if (jumping.current) {
      jumping.current = false;
      return;
    }
    const top = body.current?.scrollTop ?? 0;
    let index = 0;
    sectionEls().forEach((el, k) => { if (el.offsetTop <= top + 8) index = k; });
    setActive(index);
  };
  const jump = (k: number) => {
    const el = sectionEls()[k];
    if (el && body.current) {
      const before = body.current.scrollTop;
      body.current.scrollTop = el.offsetTop;
      jumping.current = body.current.scrollTop !== before;
    }
    setActive(k);
  };
  const send = (s: Sticker, shift: boolean) => {
    setRecent([...RecentStickers.used(me, s)]);
    onSend(s, shift);
  };
  const onKey = (e: React.KeyboardEvent<HTMLButtonElement>) => {
    const cells = Array.from(body.current?.querySelectorAll<HTMLButtonElement>(".stkp-cell") ?? []);
    const at = cells.indexOf(e.currentTarget);
    const rtl = getComputedStyle(e.currentTarget).direction === "rtl";
    const step = e.key === "ArrowRight" ? (rtl ? -1 : 1) : e.key === "ArrowLeft" ? (rtl ? 1 : -1)
      : e.key === "ArrowDown" ? COLUMNS : e.key === "ArrowUp" ? -COLUMNS : 0;
    if (!step || at < 0) return;
    e.preventDefault();
    cells[Math.min(cells.length - 1, Math.max(0, at + step))].focus();
  };

  if (!mine) return <div className="stkp"><div className="stkp-note">{t("emoji.loading")}</div></div>;
  if (!sections.length) {
    return (
      <div className="stkp">
        <div className="stkp-empty">
          <h3>{t("stickers.emptyTitle")}</h3>
          <p>{t("stickers.emptyBody")}</p>
          <button type="button" className="btn btn-sm" onClick={onManage}>{t("stickers.make")}</button>
        </div>
      </div>
    );
  }
  let first = true;
  return (
    <div className="stkp">
      <div className="stkp-tabs" role="toolbar" aria-label={t("stickers.packs")}>
        {sections.map((s, k) => (
          <button key={s.key} type="button" className="stkp-tab" aria-label={s.title} title={s.title}
            aria-current={k === active ? "true" : undefined} onMouseDown={(e) => e.preventDefault()} onClick={() => jump(k)}>
            {s.pack ? <StickerView src={stickerRefOf(s.pack.stickers[0])} size={26} play="hover" label={s.title} /> : <Clock size={18} />}
          </button>
        ))}
        <span className="stkp-spacer" />
        <button type="button" className="stkp-manage" aria-label={t("stickers.manage")} title={t("stickers.manage")} onClick={onManage}>
          <Settings size={18} />
        </button>
      </div>
      <div className="stkp-body" ref={body} onScroll={onScroll}>
        {sections.map((s) => (
          <section key={s.key} className="stkp-section" aria-label={s.title}
            style={{ containIntrinsicSize: `auto ${Math.ceil(s.items.length / COLUMNS) * ROW + HEADING}px` }}>
            <h4 className="stkp-heading">{s.title}</h4>
            <div className="stkp-grid">
              {s.items.map((sticker) => {
                const label = sticker.emoji ? t("stickers.sendEmoji", { emoji: sticker.emoji }) : t("stickers.send");
                const tabIndex = first ? 0 : -1;
                first = false;
                return (
                  <button key={sticker.id} type="button" className="stkp-cell" aria-label={label} title={label} tabIndex={tabIndex}
                    onKeyDown={onKey} onClick={(e) => send(sticker, e.shiftKey)}>
                    <StickerView src={stickerRefOf(sticker)} size={64} play="hover" label={label} />
                  </button>
                );
              })}
            </div>
          </section>
        ))}
      </div>
    </div>
  );
}
