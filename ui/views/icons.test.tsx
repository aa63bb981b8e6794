import { render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { describe, expect, it } from 'vitest';
import { ChevronDownIcon, ChevronRightIcon, FileIcon, FolderIcon, rowGlyph, type IconProps, type RowGlyph } from './icons';

/** An element as tag, attributes in name order and children: equal shapes draw the same. */
function shape(el: Element): unknown {
  const attrs = [...el.attributes].map((a) => `${a.name}=${a.value}`).sort();
  return [el.tagName, attrs, [...el.children].map(shape)];
}

describe('rowGlyph', () => {
  it.each<[RowGlyph, ComponentType<IconProps>, number, string]>([
    ['file', FileIcon, 16, '#3b82f6'],
    ['folder', FolderIcon, 16, 'var(--text-secondary)'],
    ['chevron-right', ChevronRightIcon, 12, 'var(--text-muted)'],
    ['chevron-down', ChevronDownIcon, 14, 'currentColor'],
  ])('draws %s exactly as the icon component does', (glyph, Icon, size, color) => {
    const ours = render(rowGlyph(glyph, size, color)).container.firstElementChild!;
    const theirs = render(<Icon size={size} color={color} />).container.firstElementChild!;
    expect(shape(ours)).toEqual(shape(theirs));
  });

  it('hands out one element per glyph, size and colour', () => {
    expect(rowGlyph('file', 16, '#fff')).toBe(rowGlyph('file', 16, '#fff'));
    expect(rowGlyph('file', 16, '#fff')).not.toBe(rowGlyph('file', 16, '#000'));
  });
});
