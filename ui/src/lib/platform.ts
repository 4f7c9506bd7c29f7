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

// The release manifest of a channel on the build's release host; none without a release host.
// No channel is "nightly"; any channel other than "nightly" is "stable".
export function releaseManifestUrl(channel: string | undefined, platform: Platform, manifestBaseUrl: string): string {
  if (!manifestBaseUrl) return '';
  const prefix = platform === 'windows' ? 'latest-windows.' : platform === 'linux' ? 'latest-linux.' : 'latest-mac.';
  const name = channel === undefined || channel === 'nightly' ? 'nightly' : 'stable';
  return `${manifestBaseUrl.replace(/\/+$/, '')}/${prefix}${name}.json`;
}

// Whether a release asset is this platform's installer: a pattern that begins with "." must end
// the name, any other must occur in it.
export function isInstallerAsset(name: string, platform: Platform): boolean {
  const patterns =
    platform === 'windows' ? ['_x64-setup.exe', '.msi'] : platform === 'linux' ? ['.AppImage'] : ['Universal.dmg'];
  return patterns.some((pattern) => (pattern.startsWith('.') ? name.endsWith(pattern) : name.includes(pattern)));
}

// The keys of a manifest's "platforms" map that serve this platform, in order of preference.
export function manifestPlatformKeys(platform: Platform): string[] {
  if (platform === 'windows') return ['windows-x86_64', 'windows-aarch64', 'windows-i686'];
  if (platform === 'linux') return ['linux-x86_64', 'linux-aarch64', 'linux-i686'];
  return ['darwin-universal', 'darwin-aarch64', 'darwin-x86_64'];
}
