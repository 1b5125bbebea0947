// The emoji picker: the data package's emoji by group, a search field and the skin tone.
import { useEffect, useMemo, useState } from "react";
import "./emoji_picker.css";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { emojiOffers, labelHas } from "../parts/composer_rules";
import { emojiDataNow, inTone, loadEmojiData, readRecent, readTone, writeTone, type EmojiData } from "../parts/emoji_data";

const GROUPS = [0, 1, 3, 4, 5, 6, 7, 8, 9];
const TONES = ["✋", "✋🏻", "✋🏼", "✋🏽", "✋🏾", "✋🏿"];

export function EmojiPicker({ onPick, onClose }: { onPick(emoji: string): void; onClose(): void }) {
  const t = useTranslator();
  const lang = useLang();
  const [data, setData] = useState<EmojiData | null>(() => emojiDataNow(lang));
  const [failed, setFailed] = useState(false);
  const [q, setQ] = useState("");
  const [tone, setTone] = useState(readTone);
  // a language switch brings that language's names; the last switch's set stays
  useEffect(() => {
    let gone = false;
    loadEmojiData(lang).then((d) => { if (!gone) { setData(d); setFailed(false); } }).catch(() => { if (!gone) setFailed(true); });
    return () => { gone = true; };
  }, [lang]);
  const recent = useMemo(() => readRecent(), []);
  const shown = useMemo(() => {
    if (!data) return [];
    const query = q.trim().toLowerCase();
    if (query) return emojiOffers(data.list, query, recent).concat(data.list.filter((e) => labelHas(e, query))).filter((e, i, a) => a.indexOf(e) === i).slice(0, 120);
    return data.list;
  }, [data, q, recent]);
  return (
    <div className="emoji-picker" role="dialog" aria-label={t("composer.emoji")} onKeyDown={(e) => { if (e.key === "Escape") { e.stopPropagation(); onClose(); } }}>
      <div className="emoji-head">
        <input className="input" type="search" autoFocus value={q} placeholder={t("composer.emojiSearch")} aria-label={t("composer.emojiSearch")} onChange={(e) => setQ(e.target.value)} />
        <div className="emoji-tones" role="radiogroup" aria-label={t("composer.skinTone")}>
          {TONES.map((s, i) => (
            <button key={s} type="button" role="radio" aria-checked={tone === i} className="emoji-tone" onClick={() => { setTone(i); writeTone(i); }}>{s}</button>
          ))}
        </div>
      </div>
      <div className="emoji-grid">
        {failed && <p className="muted">{t("error.generic")}</p>}
        {!q && recent.length > 0 && (
          <section><h3>{t("composer.emojiRecent")}</h3>{recent.map((e) => <button key={`r${e}`} type="button" className="emoji-cell" onClick={() => onPick(e)}>{e}</button>)}</section>
        )}
        {q ? shown.map((e) => (
          <button key={e.emoji} type="button" className="emoji-cell" title={e.label} aria-label={e.label} onClick={() => onPick(inTone(e, tone))}>{inTone(e, tone)}</button>
        )) : GROUPS.map((g) => (
          <section key={g}>
            {shown.filter((e) => e.group === g).map((e) => (
              <button key={e.emoji} type="button" className="emoji-cell" title={e.label} aria-label={e.label} onClick={() => onPick(inTone(e, tone))}>{inTone(e, tone)}</button>
            ))}
          </section>
        ))}
      </div>
    </div>
  );
}
