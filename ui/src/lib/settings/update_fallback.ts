// The update check that needs no updater: the release manifest of the running build's channel,
// read from the build's release host (then its mirror), offered as a download page.
import { updateHosts } from '$lib/bridge';
import { manifestPlatformKeys, releaseManifestUrls, type Platform } from '$lib/platform';
import { channelOf, compareVersions, withoutV } from './versions';

export interface FallbackOffer {
  available: boolean;
  version: string;
  downloadUrl: string;
  currentVersion: string;
  notes: string;
}

interface ReleaseManifest {
  version?: unknown;
  notes?: unknown;
  url?: unknown;
  platforms?: Record<string, { url?: unknown } | undefined>;
}

const ATTEMPT_TIMEOUT_MS = 8000;

// The first address that answers with a success status wins; otherwise the last error is raised.
export async function fetchWithMirrors(urls: string[]): Promise<unknown> {
  let lastError: unknown = null;
  for (const url of urls) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), ATTEMPT_TIMEOUT_MS);
    try {
      const response = await fetch(url, { signal: abort.signal, cache: 'no-store' });
      if (!response.ok) throw new Error(`HTTP ${response.status} from ${url}`);
      return await response.json();
    } catch (error) {
      lastError = error;
    } finally {
      clearTimeout(timer);
    }
  }
  throw lastError ?? new Error('Unknown fetch error');
}

// Only an https address is offered: the page opens it in the browser for the user to download.
function httpsUrl(value: unknown): string {
  if (typeof value !== 'string' || !value.trim()) return '';
  try {
    return new URL(value.trim()).protocol === 'https:' ? value.trim() : '';
  } catch {
    return '';
  }
}

export function downloadUrlOf(manifest: ReleaseManifest, platform: Platform): string {
  if (typeof manifest.url === 'string' && manifest.url.trim()) return httpsUrl(manifest.url);
  for (const key of manifestPlatformKeys(platform)) {
    const candidate = manifest.platforms?.[key]?.url;
    if (typeof candidate === 'string' && candidate.trim()) return httpsUrl(candidate);
  }
  return '';
}

// A build without a release host has nothing to check against: no check runs.
export class UpdatesNotConfigured extends Error {
  constructor() {
    super('No release host is configured in this build');
    this.name = 'UpdatesNotConfigured';
  }
}

// Raises when the manifest cannot be read, and UpdatesNotConfigured in a build without a release
// host.
export async function fallbackUpdateCheck(currentVersion: string, platform: Platform): Promise<FallbackOffer> {
  const none = (version: string, notes = ''): FallbackOffer => ({
    available: false,
    version,
    downloadUrl: '',
    currentVersion,
    notes
  });
  const urls = releaseManifestUrls(channelOf(currentVersion), platform, updateHosts());
  if (urls.length === 0) throw new UpdatesNotConfigured();
  const manifest = ((await fetchWithMirrors(urls)) ?? {}) as ReleaseManifest;
  if (typeof manifest.version !== 'string' || !manifest.version.trim()) throw new Error('The release manifest has no version');
  const version = withoutV(manifest.version);
  const notes = typeof manifest.notes === 'string' ? manifest.notes : '';
  const downloadUrl = downloadUrlOf(manifest, platform);
  if (compareVersions(currentVersion, version) < 0 && downloadUrl) {
    return { available: true, version, downloadUrl, currentVersion, notes };
  }
  return none(version, notes);
}
