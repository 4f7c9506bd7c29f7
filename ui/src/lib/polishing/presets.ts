// The chat-completions providers that AI polishing offers, in menu order, with the endpoint and
// the models each starts with (the first model is the preset's default).

export interface PresetModel {
  value: string;
  label: string;
}

export interface ProviderPreset {
  id: string;
  label: string;
  // Labels for Chinese interfaces, where the preset has them.
  labelHans?: string;
  labelHant?: string;
  endpoint: string;
  models: PresetModel[];
  keyPage?: string;
  modelPage?: string;
}

const model = (value: string, label = value): PresetModel => ({ value, label });

const OPENAI_ENDPOINT = 'https://api.openai.com/v1/chat/completions';

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  {
    id: 'groq',
    label: 'Groq (Default)',
    endpoint: 'https://api.groq.com/openai/v1',
    models: [
      model('meta-llama/llama-4-maverick-17b-128e-instruct', 'meta-llama/llama-4-maverick (Best, Vision)'),
      model('meta-llama/llama-4-scout-17b-16e-instruct', 'meta-llama/llama-4-scout (10M context, Vision)'),
      model('moonshotai/kimi-k2-instruct-0905', 'moonshotai/kimi-k2-instruct-0905 (Default)'),
      model('openai/gpt-oss-120b'),
      model('openai/gpt-oss-20b')
    ],
    keyPage: 'https://console.groq.com/keys',
    modelPage: 'https://console.groq.com/docs/models'
  },
  {
    id: 'gemini',
    label: 'Gemini (Google)',
    endpoint: 'https://generativelanguage.googleapis.com/v1beta/openai/chat/completions',
    models: [
      model('gemini-2.5-flash', 'gemini-2.5-flash (Default)'),
      model('gemini-2.5-flash-lite', 'gemini-2.5-flash-lite (Cost-optimized)'),
      model('gemini-2.5-pro', 'gemini-2.5-pro (Best)'),
      model('gemini-3-flash-preview', 'gemini-3-flash (Preview)'),
      model('gemini-3-pro-preview', 'gemini-3-pro (Preview)')
    ],
    keyPage: 'https://aistudio.google.com/apikey',
    modelPage: 'https://ai.google.dev/gemini-api/docs/models'
  },
  {
    id: 'openrouter',
    label: 'OpenRouter',
    endpoint: 'https://openrouter.ai/api/v1/chat/completions',
    models: [
      model('x-ai/grok-4.1-fast:free', 'x-ai/grok-4.1-fast:free (Default)'),
      model('deepseek/deepseek-chat-v3-0324:free'),
      model('deepseek/deepseek-r1-0528:free'),
      model('meta-llama/llama-3.3-70b-instruct:free')
    ],
    keyPage: 'https://openrouter.ai/settings/keys',
    modelPage: 'https://openrouter.ai/models'
  },
  {
    id: 'openai',
    label: 'OpenAI',
    endpoint: OPENAI_ENDPOINT,
    models: [
      model('gpt-4.1-mini', 'gpt-4.1-mini (Default)'),
      model('gpt-4o-mini', 'gpt-4o-mini (Cost-optimized)'),
      model('o4-mini', 'o4-mini (Reasoning)')
    ],
    keyPage: 'https://platform.openai.com/api-keys',
    modelPage: 'https://platform.openai.com/docs/models'
  },
  {
    id: 'cerebras',
    label: 'Cerebras',
    endpoint: 'https://api.cerebras.ai/v1/chat/completions',
    models: [
      model('gpt-oss-120b', 'gpt-oss-120b (Default)'),
      model('llama-3.3-70b'),
      model('llama3.1-8b'),
      model('qwen-3-235b-a22b-instruct-2507'),
      model('qwen-3-32b'),
      model('zai-glm-4.6'),
      model('zai-glm-4.7')
    ],
    keyPage: 'https://cloud.cerebras.ai/platform',
    modelPage: 'https://inference-docs.cerebras.ai/models/overview'
  },
  {
    id: 'volcengine',
    label: 'Volcengine',
    labelHans: '火山引擎 / Volcengine',
    labelHant: '火山引擎 / Volcengine',
    endpoint: 'https://ark.cn-beijing.volces.com/api/v3/chat/completions',
    models: [model('doubao-seed-1-6-251015', 'doubao-seed-1-6-251015 (Default)'), model('doubao-seed-1-6-flash-250828')],
    keyPage: 'https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey',
    modelPage: 'https://www.volcengine.com/docs/82379/1330310'
  },
  {
    id: 'deepseek',
    label: 'DeepSeek',
    endpoint: 'https://api.deepseek.com/v1/chat/completions',
    models: [model('deepseek-chat', 'deepseek-chat (Default)'), model('deepseek-reasoner', 'deepseek-reasoner (Reasoning)')],
    keyPage: 'https://platform.deepseek.com/api_keys',
    modelPage: 'https://api-docs.deepseek.com/quick_start/pricing'
  },
  {
    id: 'kimi',
    label: 'Kimi / Moonshot',
    endpoint: 'https://api.moonshot.cn/v1/chat/completions',
    models: [
      model('kimi-k2-0905-preview', 'kimi-k2-0905-preview (256K context)'),
      model('kimi-k2-turbo-preview', 'kimi-k2-turbo-preview (Fast)'),
      model('moonshot-v1-auto', 'moonshot-v1-auto (Cost-effective)')
    ],
    keyPage: 'https://platform.moonshot.cn/console/api-keys',
    modelPage: 'https://platform.moonshot.cn/docs/pricing/chat'
  },
  {
    id: 'qwen',
    label: 'Qwen',
    labelHans: '通义千问 / Qwen',
    labelHant: '通義千問 / Qwen',
    endpoint: 'https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions',
    models: [
      model('qwen-plus', 'qwen-plus (Auto-update)'),
      model('qwen-max', 'qwen-max (Auto-update)'),
      model('qwen3-max', 'qwen3-max (Latest)')
    ],
    keyPage: 'https://bailian.console.aliyun.com/?apiKey=1',
    modelPage: 'https://help.aliyun.com/zh/model-studio/models'
  },
  {
    id: 'fireworks',
    label: 'Fireworks AI',
    endpoint: 'https://api.fireworks.ai/inference/v1/chat/completions',
    models: [
      model('accounts/fireworks/models/llama4-maverick-instruct-basic', 'llama4-maverick-instruct-basic (Default)'),
      model('accounts/fireworks/models/llama4-scout-instruct-basic', 'llama4-scout-instruct-basic (10M context)')
    ],
    keyPage: 'https://fireworks.ai/account/api-keys',
    modelPage: 'https://fireworks.ai/models'
  },
  {
    id: 'together',
    label: 'Together AI',
    endpoint: 'https://api.together.xyz/v1/chat/completions',
    models: [
      model('meta-llama/Llama-4-Maverick', 'Llama-4-Maverick (Default)'),
      model('meta-llama/Llama-4-Scout', 'Llama-4-Scout (10M context)'),
      model('deepseek/DeepSeek-R1', 'DeepSeek-R1 (Reasoning)')
    ],
    keyPage: 'https://api.together.ai/settings/api-keys',
    modelPage: 'https://docs.together.ai/docs/serverless-models'
  },
  {
    id: 'siliconflow',
    label: 'SiliconFlow',
    endpoint: 'https://api.siliconflow.cn/v1/chat/completions',
    models: [
      model('Qwen/Qwen2.5-7B-Instruct', 'Qwen2.5-7B-Instruct (Default)'),
      model('deepseek-ai/DeepSeek-V3.2-Exp', 'DeepSeek-V3.2-Exp (164K context)'),
      model('deepseek-ai/DeepSeek-R1', 'DeepSeek-R1 (Reasoning)')
    ],
    keyPage: 'https://cloud.siliconflow.cn/account/ak',
    modelPage: 'https://cloud.siliconflow.cn/models'
  },
  {
    id: 'ollama',
    label: 'Ollama (Local)',
    endpoint: 'http://localhost:11434/v1/chat/completions',
    models: [model('gemma3:4b', 'gemma3:4b (Default)'), model('gemma3:12b'), model('qwen3:8b'), model('qwen3:14b')]
  },
  {
    id: 'nvidia',
    label: 'NVIDIA NIM',
    endpoint: 'https://integrate.api.nvidia.com/v1/chat/completions',
    models: [
      model('moonshotai/kimi-k2-instruct', 'moonshotai/kimi-k2-instruct (Default)'),
      model('meta/llama-3.3-70b-instruct'),
      model('nvidia/llama-3.1-nemotron-ultra-253b-v1', 'nvidia/llama-3.1-nemotron-ultra-253b'),
      model('deepseek-ai/deepseek-r1', 'deepseek-ai/deepseek-r1 (Reasoning)')
    ],
    keyPage: 'https://build.nvidia.com/settings/api-keys',
    modelPage: 'https://build.nvidia.com/models'
  },
  {
    id: 'custom',
    label: 'Custom',
    labelHans: '自定义 / Custom',
    labelHant: '自訂 / Custom',
    endpoint: OPENAI_ENDPOINT,
    models: []
  }
];

// The preset of a provider id; an id that is no preset uses the custom one.
export function presetFor(provider: string): ProviderPreset {
  return PROVIDER_PRESETS.find((preset) => preset.id === provider) ?? PROVIDER_PRESETS[PROVIDER_PRESETS.length - 1];
}

export function presetFirstModel(provider: string): string {
  return presetFor(provider).models[0]?.value ?? '';
}

export function isPresetModel(provider: string, model: string): boolean {
  return presetFor(provider).models.some((entry) => entry.value === model);
}

// "zh", "zh-…" or "zh_…" in any case; Traditional when it also names Taiwan, Hong Kong, Macao
// or the Traditional script.
export function chineseScript(locale: string): 'hans' | 'hant' | null {
  const lower = locale.toLowerCase();
  if (lower !== 'zh' && !lower.startsWith('zh-') && !lower.startsWith('zh_')) return null;
  return ['tw', 'hk', 'mo', 'hant'].some((part) => lower.includes(part)) ? 'hant' : 'hans';
}

export function presetLabel(preset: ProviderPreset, locale: string): string {
  const script = chineseScript(locale);
  if (script === 'hant') return preset.labelHant ?? preset.label;
  if (script === 'hans') return preset.labelHans ?? preset.label;
  return preset.label;
}

// Only Ollama, served on the local machine, works without a key.
export function keyOptional(provider: string): boolean {
  return provider === 'ollama';
}
