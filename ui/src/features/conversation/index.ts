// The conversation screen: the open chat's pane, its timeline and the bars around it.
export { ChatPane } from "./screen/chat_pane";
export { Welcome } from "./screen/welcome";
export { messageSelectionState, trackSelection } from "./store/message_selection";
