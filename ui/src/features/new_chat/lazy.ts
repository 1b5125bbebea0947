export { NewChatStub } from "./screen/new_chat_stub";
