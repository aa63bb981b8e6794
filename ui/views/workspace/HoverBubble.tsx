// The small explanation bubble above a control, and the side tooltip of a context-menu entry.

import { useRef, useState, type ReactNode } from 'react';
import { InfoIcon } from '../icons';

/** Bubble content with the info glyph before the text. */
export function InfoContent({ text }: { text: string }) {
  return (
    <span className="bubble-info">
      <InfoIcon size={18} className="bubble-info__icon" />
      <span>{text}</span>
    </span>
  );
}

export function HoverBubble({ content, children }: { content?: ReactNode; children: ReactNode }) {
  if (!content) return <>{children}</>;
  return (
    <div className="hover-bubble">
      {children}
      <div className="hover-bubble__bubble" role="tooltip">
        {content}
      </div>
    </div>
  );
}

export interface MenuItemWithTooltipProps {
  icon?: ReactNode;
  label: string;
  tooltip?: ReactNode;
  disabled?: boolean;
  danger?: boolean;
  testId?: string;
  onSelect(): void;
}

const TOOLTIP_ROOM = 260;

export function MenuItemWithTooltip({ icon, label, tooltip, disabled, danger, testId, onSelect }: MenuItemWithTooltipProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [side, setSide] = useState<'left' | 'right'>('right');
  const [hovered, setHovered] = useState(false);
  return (
    <div
      ref={ref}
      role="menuitem"
      aria-disabled={disabled || undefined}
      className={`item-menu__entry${danger ? ' item-menu__entry--danger' : ''}${disabled ? ' item-menu__entry--disabled' : ''}`}
      data-testid={testId}
      onMouseEnter={() => {
        const rect = ref.current?.getBoundingClientRect();
        setSide(rect && window.innerWidth - rect.right < TOOLTIP_ROOM ? 'left' : 'right');
        setHovered(true);
      }}
      onMouseLeave={() => setHovered(false)}
      onClick={() => {
        if (!disabled) onSelect();
      }}
    >
      {icon}
      <span>{label}</span>
      {tooltip && (
        <div className={`item-menu__tooltip item-menu__tooltip--${side}${hovered ? ' item-menu__tooltip--shown' : ''}`} role="tooltip" data-side={side}>
          {tooltip}
        </div>
      )}
    </div>
  );
}
