// Types of contract.mjs for the UI's TypeScript tests.
export interface TypeTree { name?: string; list?: TypeTree; nullable?: TypeTree; map?: TypeTree }
export const contractPath: string;
export const SCALARS: readonly string[];
export const STATES: readonly string[];
export const CPP_SCALARS: Readonly<Record<string, { cpp: string; ns?: string; zero?: string; program?: boolean }>>;
export function coreScalar(name: string): string | undefined;
export function programScalar(name: string): string | undefined;
export function cppDefault(value: unknown, type: string, enums: Record<string, readonly string[]>,
  names?: { enumerator?: (e: string, text: string) => string; enumType?: (e: string) => string }): string;
export function parseType(text: string): TypeTree;
export function leafName(text: string): string;
export function recordFields(rec: unknown): { name: string; type: string; optional?: boolean; defaulted?: boolean; default?: unknown; about?: string }[];
export function loadContract(file?: string): unknown;
export function check(c: unknown): void;
export function lookupKey(dict: unknown, key: string): unknown;
