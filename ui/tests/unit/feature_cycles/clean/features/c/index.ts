export type C = number;
export const c = 1;
