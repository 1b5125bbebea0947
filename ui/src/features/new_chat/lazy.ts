export { NewChatDialog } from "./screen/new_chat_dialog";
