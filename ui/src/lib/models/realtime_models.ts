// Which speech models stream text while the user speaks. The models view filters by it and the
// notes view decides by it whether live text fills its box.

const LOCAL_REALTIME = ['sensevoice-small', 'paraformer-zh', 'paraformer-en', 'parakeet-tdt-0.6b-v3'];

export function isRealtimeModel(provider: string, model: string): boolean {
  const p = provider.trim().toLowerCase();
  const m = model.trim().toLowerCase();
  if (!p || !m) return false;
  switch (p) {
    case 'qwen':
      return m.startsWith('qwen3-asr-flash-realtime');
    case 'assemblyai':
      return m === 'universal';
    case 'volcanoengine':
      return m === 'bigmodel-streaming' || m === 'seedasr-streaming';
    case 'soniox':
      return m === 'realtime';
    case 'elevenlabs':
      return m === 'scribe_v2_realtime';
    case 'local':
      return LOCAL_REALTIME.includes(m);
    default:
      return false;
  }
}
