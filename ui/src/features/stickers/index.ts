export {
  stickerRefOf, stickerRefFromName, stickerRefOfMessage, stickerRefOfPending, stickerIdOf, stickerUrls, type StickerRef, type StickerMessage,
} from "./parts/refs";
export { sanitizeLottie, loadLottieData } from "./parts/lottie";
export { RecentStickers } from "./parts/recent";
export { decodeStickerFrames, loadStickerFrames, loopLength, StickerFramesPlayer, AlphaCompositor, type StickerClip } from "./parts/frames";
export { sendStickerFromComposer, type ComposerSide } from "./parts/send";
export { StickerView, motionReduced, framePlayerWanted } from "./screen/sticker_view";
export { StickerPanel } from "./screen/sticker_panel";
export { EmojiStickerTabs } from "./screen/sticker_tabs";
export { StickerStudioPage } from "./studio/studio_page";
export { StickerInfoDialog, StickerButton } from "./screen/sticker_info";
