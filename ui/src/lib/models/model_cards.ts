// The cards of the models view: one per cloud provider, the FunASR Nano group and one per other
// local model, with their tags, and which of them a filter keeps.
import { PROVIDERS } from '$lib/stores/model_catalogue';
import { localMatches, providerHasFilterModel, type ModelFilter } from './filters';
import { funasrLanguageTags } from './funasr_languages';
import { progressOf, sizeText, statusTextKey, toneOf, type LocalModelStatus, type StatusTone } from './local_status';

export type TagVariant = 'default' | 'secondary' | 'outline';

export interface CardTag {
  label: string;
  variant: TagVariant;
}

export interface GroupOption {
  value: string;
  label: string;
  meta: string | null;
  status: StatusTone;
  progress: number;
}

export interface ModelCardEntry {
  id: string;
  name: string;
  provider: string;
  description: string;
  tags: CardTag[];
  value: string;
  local: boolean;
  group?: {
    modelOptions: GroupOption[];
    optionsLabel: string;
    optionsStatus: string;
    optionsStatusTone: StatusTone;
    selectedModelValue: string;
    optionsRequireExpanded: true;
  };
}

export const GROUP_ID = 'funasr-nano-group';
export const FUNASR_VARIANTS = ['funasr-nano-llm', 'funasr-nano-llm-fp16', 'funasr-nano-llm-int8'];
const CJK_LABELS = ['中文', '日本語', '粤语', 'English', '한국어'];

export const isVariant = (model: string): boolean => FUNASR_VARIANTS.includes(model);

export function precisionLabel(model: string): string {
  if (model.includes('int8')) return 'INT8';
  if (model.includes('fp16')) return 'FP16';
  return 'FP32';
}

export interface CardInputs {
  // Looks a dictionary key up; answers the key itself when it is missing.
  text: (key: string) => string;
  locale: string;
  localOptions: { value: string; label: string }[];
  localStatus: ReadonlyMap<string, LocalModelStatus>;
  groupChoice: string | null;
  activeProvider: string;
  activeModel: string;
}

const tag = (label: string, variant: TagVariant): CardTag => ({ label, variant });

function textOr(inputs: CardInputs, key: string, fallback: string): string {
  const found = inputs.text(key);
  return found === key ? fallback : found;
}

// The variant the group card shows: the last chosen, else the active one, else by precision.
export function groupValue(variants: string[], inputs: Pick<CardInputs, 'groupChoice' | 'activeProvider' | 'activeModel'>): string {
  if (inputs.groupChoice && variants.includes(inputs.groupChoice)) return inputs.groupChoice;
  if (inputs.activeProvider === 'local' && variants.includes(inputs.activeModel)) return inputs.activeModel;
  return (
    variants.find((id) => id.includes('int8')) ??
    variants.find((id) => id.includes('fp16')) ??
    variants.find((id) => id === 'funasr-nano-llm') ??
    variants[0]
  );
}

function localTags(inputs: CardInputs, id: string): CardTag[] {
  const t = (key: string) => inputs.text(`modelManager.tags.${key}`);
  const tags = [tag(t('local'), 'secondary')];
  if (['turbo', 'flash', 'mini'].some((part) => id.includes(part))) tags.push(tag(t('fast'), 'secondary'));
  if (['large', 'standard', 'universal'].some((part) => id.includes(part))) tags.push(tag(t('accurate'), 'default'));
  if (id === 'paraformer-zh') tags.push(tag(t('accurate'), 'default'), tag(t('chinese'), 'secondary'));
  if (id === 'sensevoice-small') tags.push(tag(t('accurate'), 'default'), ...CJK_LABELS.map((label) => tag(label, 'secondary')));
  if (id.includes('realtime') || id.includes('streaming')) tags.push(tag(t('realtime'), 'default'));
  if (isVariant(id)) {
    tags.push(tag(t('accurate'), 'default'), tag(precisionLabel(id), 'outline'));
    tags.push(...funasrLanguageTags(inputs.locale).map((label) => tag(label, 'secondary')));
  }
  return tags;
}

function cloudCard(inputs: CardInputs, provider: string): ModelCardEntry {
  const t = (key: string) => inputs.text(`modelManager.tags.${key}`);
  const tags = [tag(t('api'), 'outline'), tag(t('online'), 'default')];
  if (providerHasFilterModel('realtime', provider)) tags.push(tag(t('realtime'), 'default'));
  return {
    id: provider,
    name: textOr(inputs, `general.providers.${provider}`, provider),
    provider,
    description: textOr(inputs, `general.providerHelp.${provider}`, ''),
    tags,
    value: provider,
    local: false
  };
}

function groupCard(inputs: CardInputs, variants: string[]): ModelCardEntry {
  const value = groupValue(variants, inputs);
  return {
    id: GROUP_ID,
    name: textOr(inputs, 'general.models.local.funasrNanoLlm', 'FunASR Nano (LLM)'),
    provider: 'local',
    description: textOr(inputs, 'general.models.local.descriptions.funasr-nano-llm', ''),
    tags: localTags(inputs, value),
    value,
    local: true,
    group: {
      modelOptions: variants.map((id) => {
        const status = inputs.localStatus.get(id);
        return { value: id, label: precisionLabel(id), meta: sizeText(status), status: toneOf(status), progress: progressOf(status) };
      }),
      optionsLabel: inputs.text('modelManager.actions.selectModel'),
      optionsStatus: inputs.text(statusTextKey(inputs.localStatus.get(value))),
      optionsStatusTone: toneOf(inputs.localStatus.get(value)),
      selectedModelValue: value,
      optionsRequireExpanded: true
    }
  };
}

// The description keys of local models are their ids, and an id with a dot nests in the
// dictionary ("parakeet-tdt-0.6b-v3"); the lookup follows the dots.
function localCard(inputs: CardInputs, option: { value: string; label: string }): ModelCardEntry {
  return {
    id: option.value,
    name: option.label,
    provider: 'local',
    description: textOr(inputs, `general.models.local.descriptions.${option.value}`, textOr(inputs, 'general.providers.local', 'local')),
    tags: localTags(inputs, option.value),
    value: option.value,
    local: true
  };
}

export function buildCards(inputs: CardInputs): ModelCardEntry[] {
  const cards: ModelCardEntry[] = [];
  for (const provider of PROVIDERS) {
    if (provider !== 'local') {
      cards.push(cloudCard(inputs, provider));
      continue;
    }
    const variants = inputs.localOptions.map((option) => option.value).filter(isVariant);
    if (variants.length > 0) cards.push(groupCard(inputs, variants));
    for (const option of inputs.localOptions) if (!isVariant(option.value)) cards.push(localCard(inputs, option));
  }
  return cards;
}

export function cardMatchesFilter(card: ModelCardEntry, filter: ModelFilter): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'online':
      return !card.local;
    case 'local':
      return card.local;
    case 'api':
      return !card.local;
    default:
      return card.local ? localMatches(filter, card.value) : providerHasFilterModel(filter, card.provider);
  }
}

