// The new-chat dialog loads through ./lazy.
export {};
