export { safetyDialogsState, reportReasons, reportDraft, type BlockTarget, type ReportTarget } from "./store/safety_dialogs";
export { lookupName, looksLikeLookup, filterContacts, searchNormalize } from "./store/lookup";
export { learnPeople, useLookedUpPeople, resetPeopleLookup, peopleLookupStore } from "./store/people_lookup";
export { isIncomingRequest, isOutgoingRequest, setOwnUserId, ownUserIdNow } from "./store/requests";
export { SafetyDialogs } from "./screen/safety_dialogs_view";
export { PeoplePicker, type PeoplePickerProps } from "./parts/people_picker";
export { MyLink } from "./parts/my_link";
export { RequestCard } from "./screen/request_card";
