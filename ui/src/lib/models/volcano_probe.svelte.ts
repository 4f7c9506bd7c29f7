// Whether the stored Volcano Engine credentials may stream: asked 600 ms after the last change
// of provider, model or credentials while a streaming Volcano Engine model is active. The
// answer is kept for the view's state; older answers are dropped.
import { CommandBindings } from '$bindings';
import { isRealtimeModel } from './realtime_models';

export const PROBE_DELAY_MS = 600;

export type ProbeState =
  | { kind: 'idle' }
  | { kind: 'ok' }
  | { kind: 'denied'; status: number | null }
  | { kind: 'error'; message: string };

export class VolcanoRealtimeProbe {
  state = $state<ProbeState>({ kind: 'idle' });
  private timer: ReturnType<typeof setTimeout> | null = null;
  private request = 0;

  update(provider: string, model: string, appId: string, token: string): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const id = appId.trim();
    const secret = token.trim();
    if (provider !== 'volcanoengine' || !isRealtimeModel(provider, model) || !id || !secret) {
      this.request++;
      this.state = { kind: 'idle' };
      return;
    }
    this.timer = setTimeout(() => void this.probe(id, secret), PROBE_DELAY_MS);
  }

  private async probe(appId: string, token: string): Promise<void> {
    this.timer = null;
    const request = ++this.request;
    let next: ProbeState;
    try {
      const answer = await CommandBindings.probeVolcanoengineRealtimePermission<unknown>(appId, token);
      next = answer.status === 'ok' ? readAnswer(answer.data) : { kind: 'error', message: String(answer.error) };
    } catch (error) {
      next = { kind: 'error', message: error instanceof Error ? error.message : String(error) };
    }
    if (request === this.request) this.state = next;
  }

  stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.request++;
  }
}

// The probe answers {ok, permission_denied, http_status, message}.
function readAnswer(data: unknown): ProbeState {
  const answer = (data ?? {}) as { ok?: unknown; permission_denied?: unknown; http_status?: unknown; message?: unknown };
  if (answer.ok === true) return { kind: 'ok' };
  if (answer.permission_denied === true) {
    return { kind: 'denied', status: typeof answer.http_status === 'number' ? answer.http_status : null };
  }
  return { kind: 'error', message: typeof answer.message === 'string' ? answer.message : 'Unknown error' };
}
