// After a re-polish with a style: offer once a day per application to use that style for the
// application from now on, and make it so when the user agrees.
import { CommandBindings } from '$bindings';
import { unwrap } from '$lib/bridge';

export interface MatchRule {
  field: string;
  pattern: string;
}

export interface StyleInfo {
  id: string;
  type_id: string;
  name: string;
  color: string;
  match_rules: MatchRule[];
  [field: string]: unknown;
}

export interface StyleType {
  id: string;
  default_apps: string[];
  default_style_id: string | null;
  [field: string]: unknown;
}

export type TypeApps = Record<string, string[]>;

export const TYPE_IDS = ['personal', 'work', 'coding', 'email', 'other'] as const;

export const PROMPT_HISTORY_KEY = 'murmurpad_style_prompt_history';

function wildcardFor(app: string): string {
  return `*${app}*`;
}

function hasAppRule(style: StyleInfo, app: string): boolean {
  const wanted = wildcardFor(app).toLowerCase();
  return (style.match_rules ?? []).some(
    (rule) => ['app_name', 'title', 'any'].includes(rule.field) && rule.pattern.toLowerCase() === wanted
  );
}

function appsOf(types: readonly StyleType[], typeApps: TypeApps, typeId: string): string[] {
  return typeApps[typeId] ?? types.find((type) => type.id === typeId)?.default_apps ?? [];
}

function isTypeDefault(style: StyleInfo, types: readonly StyleType[]): boolean {
  return types.some((type) => type.id === style.type_id && type.default_style_id === style.id);
}

export function styleAppliesToApp(
  style: StyleInfo,
  app: string,
  types: readonly StyleType[],
  typeApps: TypeApps
): boolean {
  if (hasAppRule(style, app)) return true;
  if (!isTypeDefault(style, types)) return false;
  const lower = app.toLowerCase();
  return appsOf(types, typeApps, style.type_id).some((name) => name.toLowerCase() === lower);
}

function isoDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}

// Records that the question is asked today; answers false when it already was (in any case of
// letters). Entries of earlier days are dropped.
export function claimTodaysQuestion(storage: Storage, app: string, now: Date): boolean {
  const today = isoDate(now);
  let asked: Record<string, string> = {};
  try {
    const parsed: unknown = JSON.parse(storage.getItem(PROMPT_HISTORY_KEY) ?? '{}');
    if (parsed && typeof parsed === 'object') asked = parsed as Record<string, string>;
  } catch {
    asked = {};
  }
  const current = Object.fromEntries(Object.entries(asked).filter(([, date]) => date === today));
  const key = app.toLowerCase();
  if (current[key] === today) return false;
  current[key] = today;
  storage.setItem(PROMPT_HISTORY_KEY, JSON.stringify(current));
  return true;
}

// Moves the application into the style's type (all other types lose it), saving each list that
// changed; or gives the style a rule that matches the application anywhere.
export async function applyStyleToApp(
  style: StyleInfo,
  app: string,
  types: readonly StyleType[],
  typeApps: TypeApps
): Promise<void> {
  if (isTypeDefault(style, types)) {
    const lower = app.toLowerCase();
    for (const typeId of TYPE_IDS) {
      const before = appsOf(types, typeApps, typeId);
      const present = before.some((name) => name.toLowerCase() === lower);
      let after = before;
      if (typeId === style.type_id && !present) after = [...before, app];
      if (typeId !== style.type_id && present) after = before.filter((name) => name.toLowerCase() !== lower);
      if (after !== before) unwrap(await CommandBindings.saveTypeApps(typeId, after));
    }
    return;
  }
  if (hasAppRule(style, app)) return;
  const updated: StyleInfo = {
    ...style,
    match_rules: [...(style.match_rules ?? []), { field: 'any', pattern: wildcardFor(app) }]
  };
  unwrap(await CommandBindings.saveStyle(updated));
}

const TYPE_NAME_KEYS: Record<string, string> = {
  personal: 'styles.typePersonal',
  work: 'styles.typeWork',
  coding: 'styles.typeCoding',
  email: 'styles.typeEmail'
};

export function typeNameKey(typeId: string): string {
  return TYPE_NAME_KEYS[typeId] ?? 'styles.typeOther';
}
