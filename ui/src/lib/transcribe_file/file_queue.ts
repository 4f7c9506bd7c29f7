// The file-transcription queue the main page starts at mount so that queued tasks resume.
export function startFileTranscriptionQueue(): void {}
