// The update check that needs no updater: the nightly release manifest on the build's release
// host, else the release repository's latest release on the code host, each read directly and
// then through the download mirrors, offered as a download page.
import { updateHosts, type UpdateHosts } from '$lib/bridge';
import { isInstallerAsset, manifestPlatformKeys, releaseManifestUrl, type Platform } from '$lib/platform';
import { compareVersions, withoutV } from './versions';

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

// The code host's answer for the latest release; `message` carries its error.
interface LatestRelease {
  tag_name?: unknown;
  assets?: unknown;
  message?: unknown;
}

const ATTEMPT_TIMEOUT_MS = 8000;

// The address itself, then the same address behind each mirror ("<mirror>/<address>"); the
// first that answers with a success status wins, otherwise the last error is raised.
export async function fetchWithMirrors(address: string, mirrors: string[]): Promise<unknown> {
  const urls = [address, ...mirrors.map((mirror) => `${mirror.replace(/\/+$/, '')}/${address}`)];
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

function noOffer(currentVersion: string, version = '', notes = ''): FallbackOffer {
  return { available: false, version, downloadUrl: '', currentVersion, notes };
}

async function manifestCheck(currentVersion: string, platform: Platform, hosts: UpdateHosts): Promise<FallbackOffer> {
  const address = releaseManifestUrl('nightly', platform, hosts.manifestBaseUrl);
  if (!address) throw new Error('No release manifest host is configured in this build');
  const manifest = ((await fetchWithMirrors(address, hosts.mirrorBaseUrls)) ?? {}) as ReleaseManifest;
  if (typeof manifest.version !== 'string' || !manifest.version.trim()) throw new Error('The release manifest has no version');
  const version = withoutV(manifest.version);
  const notes = typeof manifest.notes === 'string' ? manifest.notes : '';
  const downloadUrl = downloadUrlOf(manifest, platform);
  if (compareVersions(currentVersion, version) < 0 && downloadUrl) {
    return { available: true, version, downloadUrl, currentVersion, notes };
  }
  return noOffer(currentVersion, version, notes);
}

async function latestReleaseCheck(currentVersion: string, platform: Platform, hosts: UpdateHosts): Promise<FallbackOffer> {
  const address = `${hosts.releasesApiBaseUrl.replace(/\/+$/, '')}/releases/latest`;
  const release = ((await fetchWithMirrors(address, hosts.mirrorBaseUrls)) ?? {}) as LatestRelease;
  if (typeof release.tag_name !== 'string' || !release.tag_name.trim()) {
    throw new Error(typeof release.message === 'string' && release.message ? release.message : 'The latest release has no tag');
  }
  const version = withoutV(release.tag_name);
  if (compareVersions(currentVersion, version) >= 0) return noOffer(currentVersion);
  const assets = Array.isArray(release.assets) ? (release.assets as { name?: unknown; browser_download_url?: unknown }[]) : [];
  const installer = assets.find((asset) => typeof asset?.name === 'string' && isInstallerAsset(asset.name, platform));
  const downloadUrl = httpsUrl(installer?.browser_download_url);
  return downloadUrl ? { available: true, version, downloadUrl, currentVersion, notes: '' } : noOffer(currentVersion);
}

// Raises when neither the manifest nor the latest release can be read (the caller must not take
// that for "up to date"), and UpdatesNotConfigured in a build without a release host.
export async function fallbackUpdateCheck(currentVersion: string, platform: Platform): Promise<FallbackOffer> {
  const hosts = updateHosts();
  try {
    if (!hosts.manifestBaseUrl && !hosts.releasesApiBaseUrl) throw new UpdatesNotConfigured();
    try {
      return await manifestCheck(currentVersion, platform, hosts);
    } catch (error) {
      if (!hosts.releasesApiBaseUrl) throw error;
      console.warn('[UPDATE] Platform endpoint failed, falling back to GitHub API:', error);
      return await latestReleaseCheck(currentVersion, platform, hosts);
    }
  } catch (error) {
    console.error('[UPDATE] Manual update check failed:', error);
    throw error;
  }
}
