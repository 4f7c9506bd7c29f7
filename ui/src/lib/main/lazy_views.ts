// The views and dialogs that the first screen does not show: each loads its code on first use,
// so a start parses and runs only what the home view needs. A module that was loaded once answers
// at once the next time.

export const loadVocabularyView = () => import('$lib/vocabulary/VocabularyView.svelte');
export const loadStylesView = () => import('$lib/styles/StylesView.svelte');
export const loadStyleDetailView = () => import('$lib/styles/StyleDetailView.svelte');
export const loadTranscribeFileView = () => import('$lib/transcribe_file/TranscribeFileView.svelte');
export const loadNotesView = () => import('$lib/notes/NotesView.svelte');
export const loadModelManagerView = () => import('$lib/models/ModelManagerView.svelte');
export const loadSettingsDialog = () => import('$lib/settings/SettingsDialog.svelte');
export const loadUpdateDialog = () => import('$lib/settings/UpdateDialog.svelte');
