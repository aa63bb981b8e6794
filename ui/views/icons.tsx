// The outline icon set: 24-unit grid, stroke 2, round caps and joins, no fill, current text colour.
// Icons are decorative and hidden from assistive technology.

import type { ComponentType, CSSProperties, ReactElement } from 'react';
import {
  ArrowUp,
  CircleAlert,
  CircleCheck,
  Download,
  FileText,
  X,
  ChartPie,
  Check,
  ChevronDown,
  ChevronRight,
  Columns2,
  Copy,
  ExternalLink,
  Eye,
  File,
  Folder,
  FolderOpen,
  HardDrive,
  House,
  Info,
  LayoutGrid,
  List,
  Plus,
  RefreshCw,
  Settings,
  ShieldAlert,
  Sparkles,
  Square,
  SquareCheck,
  Trash2,
  TriangleAlert,
  type LucideProps,
} from 'lucide-react';

export interface IconProps {
  size?: number;
  color?: string;
  className?: string;
  style?: CSSProperties;
}

function outline(Glyph: ComponentType<LucideProps>, name: string) {
  const Icon = ({ size = 16, color = 'currentColor', className, style }: IconProps) => (
    <Glyph size={size} color={color} strokeWidth={2} absoluteStrokeWidth={false} aria-hidden="true" focusable="false" className={className} style={style} />
  );
  Icon.displayName = `${name}Icon`;
  return Icon;
}

export const FolderIcon = outline(Folder, 'Folder');
export const FileIcon = outline(File, 'File');
export const OpenFolderIcon = outline(FolderOpen, 'OpenFolder');
export const ExternalLinkIcon = outline(ExternalLink, 'ExternalLink');
export const EyeIcon = outline(Eye, 'Eye');
export const CopyIcon = outline(Copy, 'Copy');
export const TrashIcon = outline(Trash2, 'Trash');
export const InfoIcon = outline(Info, 'Info');
export const HardDriveIcon = outline(HardDrive, 'HardDrive');
export const ChevronRightIcon = outline(ChevronRight, 'ChevronRight');
export const ChevronDownIcon = outline(ChevronDown, 'ChevronDown');
export const ArrowUpIcon = outline(ArrowUp, 'ArrowUp');
export const RefreshIcon = outline(RefreshCw, 'Refresh');
export const ColumnsIcon = outline(Columns2, 'Columns');
export const ListIcon = outline(List, 'List');
export const GridIcon = outline(LayoutGrid, 'Grid');
export const PieChartIcon = outline(ChartPie, 'PieChart');
export const PlusIcon = outline(Plus, 'Plus');
export const ShieldAlertIcon = outline(ShieldAlert, 'ShieldAlert');
// Used by the welcome and scanning screens.
export const HouseIcon = outline(House, 'House');
export const GearIcon = outline(Settings, 'Gear');
export const WarningIcon = outline(TriangleAlert, 'Warning');
export const DownloadIcon = outline(Download, 'Download');
export const AlertCircleIcon = outline(CircleAlert, 'AlertCircle');
export const CheckCircleIcon = outline(CircleCheck, 'CheckCircle');
export const DocumentIcon = outline(FileText, 'Document');
export const CloseIcon = outline(X, 'Close');
export const CheckIcon = outline(Check, 'Check');
export const SquareIcon = outline(Square, 'Square');
export const SquareCheckIcon = outline(SquareCheck, 'SquareCheck');
export const SparklesIcon = outline(Sparkles, 'Sparkles');

// The glyphs drawn once per row of the long lists, as plain SVG elements made once per size and colour:
// the component above merges its props through several layers for every icon, which adds up over the
// rows a list builds or reuses at each scroll step. The drawing is the same (a test holds them together).
const ROW_GLYPH_PATHS = {
  file: ['M6 22a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h8a2.4 2.4 0 0 1 1.704.706l3.588 3.588A2.4 2.4 0 0 1 20 8v12a2 2 0 0 1-2 2z', 'M14 2v5a1 1 0 0 0 1 1h5'],
  folder: ['M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z'],
  'chevron-right': ['m9 18 6-6-6-6'],
  'chevron-down': ['m6 9 6 6 6-6'],
} as const;

export type RowGlyph = keyof typeof ROW_GLYPH_PATHS;

const rowGlyphs = new Map<string, ReactElement>();

/** The `glyph` icon at `size` px in `color`, as one element shared by every row that shows it. */
export function rowGlyph(glyph: RowGlyph, size: number, color = 'currentColor'): ReactElement {
  const key = `${glyph} ${size} ${color}`;
  let element = rowGlyphs.get(key);
  if (!element) {
    element = (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke={color}
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={`lucide lucide-${glyph}`}
        aria-hidden="true"
        focusable="false"
      >
        {ROW_GLYPH_PATHS[glyph].map((d) => (
          <path key={d} d={d} />
        ))}
      </svg>
    );
    rowGlyphs.set(key, element);
  }
  return element;
}
