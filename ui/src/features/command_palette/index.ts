// The palette loads through ./lazy.
export {};
