// The outline icon set: 24-unit grid, stroke 2, round caps and joins, no fill, current text colour.
// Icons are decorative and hidden from assistive technology.

import type { ComponentType, CSSProperties } from 'react';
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
    <Glyph
      size={size}
      color={color}
      strokeWidth={2}
      absoluteStrokeWidth={false}
      aria-hidden="true"
      focusable="false"
      className={className}
      style={style}
    />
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
