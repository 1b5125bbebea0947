// Stands in for the media viewer's check of which videos the web view plays.
export function isPlayableVideo(contentType: string | null | undefined): boolean {
  return /^video\/(mp4|webm|ogg)\b/.test(contentType ?? "");
}
