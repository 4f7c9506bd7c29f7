// The overlay's built-in English, used where the dictionary has no text for a key.
export const ONBOARDING_TEXTS = {
  welcomeTitle: 'Welcome to Murmurpad',
  welcomeSubtitle: "Let's get you set up with the basics.",
  permissionsLabel: 'System Permissions',
  micPermission: 'Microphone',
  accessibilityPermission: 'Accessibility',
  granted: 'Granted',
  required: 'Required',
  allow: 'Allow',
  next: 'Next',
  title: 'Choose how Murmurpad runs',
  subtitle: 'Pick the default dictation engine. You can switch at any time in Settings.',
  localTitle: 'Local models',
  localDescription: 'Runs entirely on your device for maximum privacy and zero latency.',
  localMemory: 'Uses about 2 GB of RAM during dictation',
  localStorage: 'Downloads ~1 GB once and works offline afterward',
  localAction: 'Use local models',
  localUnavailable: 'Not available in this build: local models cannot be downloaded or run yet.',
  cloudTitle: 'Cloud models',
  cloudDescription: 'Uses hosted dictation models from many providers—high accuracy with no local setup.',
  cloudApi: 'Requires an API key from a supported provider',
  cloudFast: 'No downloads — ready as soon as the key is added',
  cloudAction: 'Use cloud models',
  languageSelectLabel: 'Language',
  languageFallbackLabel: 'Language',
  languageSaving: 'Applying language…'
} as const;

export type OnboardingKey = keyof typeof ONBOARDING_TEXTS;
