// The local crash reports as the privacy tab lists them, and the name of an exported bundle.
import { CommandBindings } from '$bindings';

export interface CrashLog {
  crash_id: string;
  file_name: string;
  timestamp_utc?: string | null;
  modified_utc: string;
  size_bytes: number;
}

export interface Minidump {
  file_name: string;
  modified_utc: string;
  size_bytes: number;
}

export interface CrashReportList {
  directory: string;
  crash_logs: CrashLog[];
  minidumps: Minidump[];
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '-';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const decimals = unit === 0 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return `${value.toFixed(decimals)} ${UNITS[unit]}`;
}

export function formatCrashTime(entry: { timestamp_utc?: string | null; modified_utc?: string | null }): string {
  const text = entry.timestamp_utc || entry.modified_utc;
  if (!text) return '-';
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : time.toLocaleString();
}

const two = (n: number) => String(n).padStart(2, '0');

export function defaultBundleName(now: Date): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `Murmurpad-crash-reports-${date}_${time}.zip`;
}

export function withZipExtension(path: string): string {
  return path.toLowerCase().endsWith('.zip') ? path : `${path}.zip`;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function listCrashReports(): Promise<CrashReportList> {
  const answer = await CommandBindings.listCrashReports<CrashReportList>();
  if (answer.status === 'error') throw new Error(errorText(answer.error));
  const list = answer.data ?? ({} as CrashReportList);
  return {
    directory: String(list.directory ?? ''),
    crash_logs: Array.isArray(list.crash_logs) ? list.crash_logs : [],
    minidumps: Array.isArray(list.minidumps) ? list.minidumps : []
  };
}

export { errorText };
