// The settings screens load through ./lazy.
export {};
