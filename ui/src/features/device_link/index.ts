import "./device_link.css";
export { LinkDialog, type LinkDialogProps } from "./link_dialog";
export { ApproveDialog } from "./approve_dialog";
export { useLinkPoll } from "./use_link_poll";
export { formatLinkCode, filterCodeInput, normalizeWords } from "./link_text";
