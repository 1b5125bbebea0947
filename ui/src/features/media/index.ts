export {
  albumLayout, aspectOf, singleBox, videoBox, messageMedia, attachmentsOf, isInlinePicture, isPlayableVideo,
  isInlineImageFile, isVideoName, essence, GIF_PLAY_LIMIT, type Size, type Tile, type MediaItem,
} from "./parts/layout";
export { viewerState, openViewer, viewerItems, type ViewerItem } from "./store/viewer_store";
export { voiceState, useVoiceView, voiceTrackOf, nextVoiceTrack, type VoiceTrack } from "./store/voice_playback";
export {
  deviceState, micConstraints, cameraConstraints, canChooseOutput, applyOutputDevice, listDevices, readDeviceChoice,
} from "../../ui/devices";
export {
  noteSize, notePreview, previewAddress, stagedSize, forgetPreview, movePreviews, sentSize, sentPreview, sentDuration,
  pendingPreview, releasePreviews, captureVideoPoster, captureFilePoster, groupForSending,
} from "./store/previews";
export { ProgressRing, ringOffset } from "./screen/progress_ring";
export { PictureBubble, VideoBubble, AlbumGrid } from "./screen/bubbles";
export { MediaViewer } from "./screen/media_viewer";
export { VideoPlayer } from "./screen/video_player";
export { WelcomeScreen } from "./screen/welcome_screen";
