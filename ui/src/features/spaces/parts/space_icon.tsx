// The space icon: a photo, a built-in glyph ("i:" and a key) or the text itself
// (an emoji), never markup. The picker offers the glyphs and an emoji field.
import { useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import * as I from "../../../ui/icons";
import type { Icon } from "../../../ui/icons/icon";

export const ICON_SET: ReadonlyArray<readonly [string, Icon]> = [
  ["briefcase", I.Briefcase], ["people", I.People], ["buildings", I.Buildings], ["chart", I.Chart],
  ["money", I.Money], ["wallet", I.Wallet], ["bank", I.Bank], ["receipt", I.Receipt], ["calculator", I.Calculator],
  ["cart", I.Cart], ["shop", I.Shop], ["truck", I.Truck], ["box", I.Box], ["task", I.TaskSquare], ["code", I.Code],
  ["cpu", I.Cpu], ["shield", I.Shield], ["lamp", I.Lamp], ["teacher", I.Teacher], ["health", I.Health],
  ["brush", I.Brush], ["camera", I.Camera], ["award", I.Award], ["crown", I.Crown], ["flash", I.Flash],
  ["globe", I.Globe], ["airplane", I.Airplane], ["home", I.Home], ["coffee", I.Coffee],
];
const GLYPHS: Record<string, Icon> = Object.fromEntries(ICON_SET);

/** The glyph of an "i:" icon value, looked up by own key only. */
export function glyphOf(value: string): Icon | null {
  if (!value.startsWith("i:")) return null;
  const key = value.slice(2);
  return Object.prototype.hasOwnProperty.call(GLYPHS, key) ? GLYPHS[key] : null;
}

export function SpaceIcon({ icon, photoUrl, size = 16 }: { icon?: string | null; photoUrl?: string | null; size?: number }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (photoUrl && failed !== photoUrl) {
    return <img src={photoUrl} alt="" draggable={false} width={size} height={size} onError={() => setFailed(photoUrl)} />;
  }
  const value = (icon ?? "").trim();
  if (!value) return <I.Hash size={size} />;
  if (value.startsWith("i:")) {
    const G = glyphOf(value);
    return G ? <G size={size} /> : <I.Hash size={size} />;
  }
  return <span className="space-emoji" style={{ fontSize: size }}>{value}</span>;
}

export function IconPicker({ value, onChange }: { value: string; onChange(v: string): void }) {
  const t = useTranslator();
  const typed = glyphOf(value) || value.startsWith("i:") ? "" : value;
  return (
    <fieldset className="icon-picker">
      <legend>{t("spaces.icon")}</legend>
      <div role="radiogroup" aria-label={t("spaces.icon")} className="icon-grid">
        {ICON_SET.map(([key, G]) => {
          const v = `i:${key}`;
          const on = value === v;
          return (
            <button key={key} type="button" role="radio" aria-checked={on} aria-label={key} title={key}
              className="icon-opt" onClick={() => onChange(on ? "" : v)}>
              <G size={18} />
            </button>
          );
        })}
      </div>
      <label className="field">
        <span className="field-label">{t("spaces.orEmoji")}</span>
        <input className="input" maxLength={8} placeholder="🚀" value={typed} onChange={(e) => onChange(e.target.value)} />
      </label>
    </fieldset>
  );
}
