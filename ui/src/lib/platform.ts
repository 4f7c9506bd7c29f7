// The platform the pages run on, and where the release manifests and installers are found.
import { CommandBindings } from '$bindings';
import { osInfo } from '$lib/bridge';

export type Platform = 'macos' | 'windows' | 'linux' | 'unknown';

let cached: Platform | null = null;

function known(value: unknown): Platform {
  return value === 'macos' || value === 'windows' || value === 'linux' ? value : 'unknown';
}

function fromUserAgent(): Platform {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent.toLowerCase();
  if (agent.includes('windows') || agent.includes('win32')) return 'windows';
  if (agent.includes('linux')) return 'linux';
  if (agent.includes('mac')) return 'macos';
  return 'unknown';
}

// Asks once and keeps the answer: the shell's OS values, else `get_platform`, else the agent.
export async function detectPlatform(): Promise<Platform> {
  if (cached) return cached;
  const os = osInfo();
  if (os) {
    cached = known(os.platform);
    return cached;
  }
  try {
    cached = known(await CommandBindings.getPlatform<string>());
  } catch {
    cached = fromUserAgent();
  }
  return cached;
}

export function isMacOS(): boolean {
  const platform = cached ?? (osInfo() ? known(osInfo()?.platform) : null);
  if (platform && platform !== 'unknown') return platform === 'macos';
  const nav = typeof navigator === 'undefined' ? null : navigator;
  return !!nav && (nav.platform.toLowerCase().includes('mac') || nav.userAgent.toLowerCase().includes('mac'));
}

export function resetPlatformForTests(): void {
  cached = null;
}

// The release repository's raw files (main branch).
export const RELEASE_MANIFEST_BASE = 'https://raw.githubusercontent.com/murmurpad/murmurpad-releases/main/';

export function releaseManifestUrls(channel: string | undefined, platform: Platform): string[] {
  const name = channel === undefined || channel === 'nightly' ? 'nightly' : 'stable';
  const prefix = platform === 'windows' ? 'latest-windows.' : platform === 'linux' ? 'latest-linux.' : 'latest-mac.';
  return [`${RELEASE_MANIFEST_BASE}${prefix}${name}.json`];
}

export function installerPatterns(platform: Platform): string[] {
  if (platform === 'windows') return ['_x64-setup.exe', '.msi'];
  if (platform === 'linux') return ['.AppImage'];
  return ['Universal.dmg'];
}
