// Texts that count things: one thing has a sentence of its own ("1 sticker"), more the
// counted one. The Arabic counted texts name the things first ("الملصقات: 5"), which
// reads right for every number where the noun's form would change with it.
import type { Key, Params, Translator } from "../i18n/i18n";

export function counted(t: Translator, n: number, one: Key, many: Key, params: Params = {}): string {
  return n === 1 ? t(one, params) : t(many, { ...params, n });
}

/** An album's label by what it holds: photos, videos, or some of each. */
export function albumText(t: Translator, kinds: readonly ("photo" | "video")[]): string {
  const videos = kinds.filter((k) => k === "video").length;
  const photos = kinds.length - videos;
  if (videos === 0) return t("media.album", { n: photos });
  if (photos === 0) return t("media.albumVideos", { n: videos });
  return t("media.albumMixed", {
    photos: counted(t, photos, "media.photoCountOne", "media.photoCount"),
    videos: counted(t, videos, "media.videoCountOne", "media.videoCount"),
  });
}
