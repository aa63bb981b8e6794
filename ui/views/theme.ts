// Colour tables keyed by file type. The named theme tokens themselves are CSS custom properties
// (theme.css); the values are repeated here only where code needs a colour as a value.

import type { FileNode } from '../core/types';

export const Tokens = {
  bgDeep: '#07070c',
  bgCard: '#16162d73',
  bgCardHover: '#23234499',
  bgCardSelected: '#6366f140',
  borderGlow: '#6366f133',
  accentCyan: '#06b6d4',
  accentPurple: '#8b5cf6',
  accentIndigo: '#6366f1',
  accentPink: '#ec4899',
  textPrimary: '#f8fafc',
  textSecondary: '#94a3b8',
  textMuted: '#64748b',
} as const;

export const BREAKDOWN_TYPES = ['Audio', 'Video', 'Image', 'Document', 'Archive', 'Code', 'System', 'Other'] as const;
export type BreakdownType = (typeof BREAKDOWN_TYPES)[number];

const FALLBACK_COLOR = '#6b7280';

export const TypeColors: Readonly<Record<BreakdownType, string>> = {
  Audio: Tokens.accentIndigo,
  Video: Tokens.accentCyan,
  Image: Tokens.accentPink,
  Document: Tokens.accentPurple,
  Archive: '#f97316',
  Code: '#10b981',
  System: Tokens.textMuted,
  Other: FALLBACK_COLOR,
};

/** Solid colour of a file type; unknown types (Folder included) get the Other grey. */
export function typeColor(type: string | null | undefined): string {
  return (type && Object.hasOwn(TypeColors, type) ? TypeColors[type as BreakdownType] : undefined) ?? FALLBACK_COLOR;
}

/** `#rrggbb` at a percentage opacity, as `#rrggbbaa`. */
export function withAlpha(hex: string, percent: number): string {
  const alpha = Math.round((percent / 100) * 255);
  return hex + alpha.toString(16).padStart(2, '0');
}

export interface ColorScheme {
  bg: string;
  border: string;
  label: string;
}

function scheme(color: string, bgPercent: number, borderPercent: number): ColorScheme {
  return { bg: withAlpha(color, bgPercent), border: withAlpha(color, borderPercent), label: color };
}

export const TypeSchemes: Readonly<Record<BreakdownType, ColorScheme>> = {
  Audio: scheme('#6366f1', 35, 55),
  Video: scheme('#06b6d4', 35, 55),
  Image: scheme('#ec4899', 30, 50),
  Document: scheme('#8b5cf6', 30, 50),
  Archive: scheme('#f97316', 28, 48),
  Code: scheme('#10b981', 28, 48),
  System: scheme('#64748b', 25, 45),
  Other: scheme('#6b7280', 22, 42),
};

export const FolderScheme: ColorScheme = scheme('#6366f1', 12, 30);

/** Folders always take the folder scheme; files their type's scheme, unknown types the Other one. */
export function schemeFor(node: Pick<FileNode, 'is_dir' | 'file_type'>): ColorScheme {
  if (node.is_dir) return FolderScheme;
  const type = node.file_type;
  return (Object.hasOwn(TypeSchemes, type) ? TypeSchemes[type as BreakdownType] : undefined) ?? TypeSchemes.Other;
}
