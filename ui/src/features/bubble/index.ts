// The message bubbles of a timeline: they bring the file cards and stickers into a message.
export { MessageBubble, type BubbleProps, type BubbleActions } from "./screen/message_bubble";
export { PendingBubble } from "./screen/pending_bubble";
export { RichText, CodePanel } from "./screen/rich_text";
