// The transcription provider and model of a record, as people call them.

const PROVIDER_NAMES: Record<string, string> = {
  groq: 'Groq',
  mistral: 'Mistral',
  assemblyai: 'AssemblyAI',
  elevenlabs: 'ElevenLabs'
};

const MODEL_NAMES: Record<string, string> = {
  'whisper-large-v3': 'Whisper L-V3',
  'whisper-large-v3-turbo': 'Whisper L-V3 Turbo',
  'whisper-turbo': 'Whisper Turbo',
  'voxtral-mini-latest': 'Voxtral Mini',
  'voxtral-small-latest': 'Voxtral Small',
  scribe_v1: 'Scribe v1',
  scribe_v1_experimental: 'Scribe v1 Exp',
  scribe_v2_realtime: 'Scribe v2 Realtime',
  universal: 'Universal',
  bigmodel: 'BigModel',
  'bigmodel-standard': 'Standard',
  'bigmodel-streaming': 'Streaming',
  'seedasr-standard': 'Standard 2.0',
  'seedasr-streaming': 'Streaming 2.0',
  'parakeet-tdt-0.6b-v3': 'Parakeet TDT 0.6B v3',
  'qwen3-asr-flash-realtime': 'Qwen3 Flash',
  sensevoice: 'SenseVoice Small'
};

// Volcano Engine's models go by their Chinese product names.
const VOLCANO_MODEL_NAMES: Record<string, string> = {
  bigmodel: '标准识别 1.0',
  'bigmodel-standard': '标准识别 1.0',
  'bigmodel-streaming': '流式识别 1.0',
  'seedasr-standard': '标准识别 2.0',
  'seedasr-streaming': '流式识别 2.0'
};

export function modelLabel(
  providerId: string | null | undefined,
  model: string | null | undefined,
  translate: (key: string) => string
): string {
  const modelId = model ?? '';
  const volcano = providerId === 'volcanoengine';
  const modelName = (volcano ? VOLCANO_MODEL_NAMES[modelId] : undefined) ?? MODEL_NAMES[modelId] ?? modelId;
  if (!providerId) return modelName;
  const providerName = volcano ? translate('providers.volcanoengine') : (PROVIDER_NAMES[providerId] ?? providerId);
  return modelName ? `${providerName} ${modelName}` : providerName;
}
