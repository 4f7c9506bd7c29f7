// Release versions compare as semantic versions: numeric parts first (a missing part is 0), then a
// release ranks above its pre-releases ("1.8.7-nightly.4" < "1.8.7" < "1.8.8").

interface ParsedVersion {
  core: number[];
  pre: string[];
}

function parse(version: string): ParsedVersion {
  const text = version.trim().replace(/^v/i, '').split('+')[0] ?? '';
  const dash = text.indexOf('-');
  const core = dash < 0 ? text : text.slice(0, dash);
  const pre = dash < 0 ? '' : text.slice(dash + 1);
  return {
    core: core.split('.').map((part) => (/^\d+$/.test(part) ? Number(part) : 0)),
    pre: pre ? pre.split('.') : []
  };
}

function compareIdentifiers(a: string, b: string): number {
  const aNumeric = /^\d+$/.test(a);
  const bNumeric = /^\d+$/.test(b);
  if (aNumeric && bNumeric) return Math.sign(Number(a) - Number(b));
  if (aNumeric !== bNumeric) return aNumeric ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Negative when a is older than b, 0 when equal, positive when newer.
export function compareVersions(a: string, b: string): number {
  const left = parse(a);
  const right = parse(b);
  for (let i = 0; i < Math.max(left.core.length, right.core.length); i++) {
    const difference = (left.core[i] ?? 0) - (right.core[i] ?? 0);
    if (difference !== 0) return Math.sign(difference);
  }
  if (left.pre.length === 0 || right.pre.length === 0) {
    return left.pre.length === right.pre.length ? 0 : left.pre.length === 0 ? 1 : -1;
  }
  for (let i = 0; i < Math.min(left.pre.length, right.pre.length); i++) {
    const order = compareIdentifiers(left.pre[i]!, right.pre[i]!);
    if (order !== 0) return order;
  }
  return Math.sign(left.pre.length - right.pre.length);
}

export type UpdateChannel = 'stable' | 'nightly';

export function withoutV(version: string): string {
  return version.trim().replace(/^v/i, '');
}
