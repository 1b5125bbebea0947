// Types of contract.mjs for the UI's TypeScript tests.
export interface TypeTree { name?: string; list?: TypeTree; nullable?: TypeTree; map?: TypeTree }
export const contractPath: string;
export const SCALARS: readonly string[];
export const STATES: readonly string[];
export function parseType(text: string): TypeTree;
export function leafName(text: string): string;
export function recordFields(rec: unknown): { name: string; type: string; optional?: boolean; defaulted?: boolean; about?: string }[];
export function loadContract(file?: string): unknown;
export function check(c: unknown): void;
export function lookupKey(dict: unknown, key: string): unknown;
