// The file-transcription queue: files become tasks that run one at a time through the back end's
// file commands. The list lives in the page's local storage, so queued work and results survive
// a reload; a task that was running when the page went away runs again from the start.
import { CommandBindings } from '$bindings';
import { type CommandResult } from '$lib/bridge';
import { translate } from '$lib/i18n';
import { modelLabel, modelsFor, type ModelEntry } from '$lib/stores/model_catalogue';

export type TaskStatus = 'queued' | 'processing' | 'completed' | 'error';

export interface TimedSegment {
  start: number;
  end: number;
  text: string;
}

export interface TimedResult {
  text: string;
  segments: TimedSegment[];
}

export interface FileTranscriptionTask {
  id: string;
  fileName: string;
  filePath: string;
  status: TaskStatus;
  modelId: string;
  duration?: number;
  result?: string;
  timedResult?: TimedResult;
  error?: string;
}

export interface FileModel {
  id: string;
  name: string;
  provider: 'Groq' | 'Mistral' | 'Local';
  isLocal: boolean;
  supportsTimed: boolean;
}

export const HISTORY_KEY = 'transcribe-file-history';
export const SELECTED_MODEL_KEY = 'transcribe-file-selected-model';
export const DEFAULT_MODEL_ID = 'groq:whisper-large-v3-turbo';
// Finished tasks kept in storage beyond the unfinished ones.
export const STORED_FINISHED_TASKS = 50;
export const ACCEPTED_EXTENSIONS = ['mp3', 'wav', 'm4a', 'flac', 'mp4', 'mov', 'm4v', 'webm', 'ogg'];

type Subscriber = (tasks: FileTranscriptionTask[]) => void;

export function fileNameOf(path: string): string {
  const separator = path.includes('/') ? '/' : '\\';
  const name = path.split(separator).pop();
  return name ? name : path;
}

export function hasAcceptedExtension(path: string): boolean {
  const dot = path.lastIndexOf('.');
  return dot >= 0 && ACCEPTED_EXTENSIONS.includes(path.slice(dot + 1).toLowerCase());
}

function newTaskId(): string {
  return `task_${Date.now()}_${Math.random().toString(36).slice(2, 11)}`;
}

interface ModelChoice extends Omit<FileModel, 'name'> {
  entry: ModelEntry;
}

function buildModels(): ModelChoice[] {
  const groups = [
    ['groq', 'Groq'],
    ['mistral', 'Mistral'],
    ['local', 'Local']
  ] as const;
  return groups.flatMap(([provider, label]) =>
    modelsFor(provider).map((entry) => ({
      id: `${provider}:${entry.value}`,
      entry,
      provider: label,
      isLocal: provider === 'local',
      supportsTimed: provider === 'groq' || entry.value === 'whisper-cpp-turbo'
    }))
  );
}

// What storage keeps: every unfinished task and the newest finished ones, in list order.
export function storedTasks(tasks: FileTranscriptionTask[]): FileTranscriptionTask[] {
  const finished = tasks.filter((task) => task.status === 'completed' || task.status === 'error');
  const kept = new Set(finished.slice(-STORED_FINISHED_TASKS));
  return tasks.filter((task) => task.status === 'queued' || task.status === 'processing' || kept.has(task));
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class FileTranscription {
  private tasks: FileTranscriptionTask[] = [];
  private readonly cancelled = new Set<string>();
  private busy = false;
  private running: string | undefined;
  private initialised = false;
  private models: ModelChoice[] = [];
  private readonly subscribers = new Set<Subscriber>();

  initialize(): void {
    if (this.initialised) return;
    this.initialised = true;
    this.models = buildModels();
    this.tasks = this.load();
    let interrupted = false;
    for (const task of this.tasks) {
      if (task.status === 'processing') {
        task.status = 'queued';
        interrupted = true;
      }
    }
    if (interrupted) this.store();
    this.notify();
    if (this.tasks.some((task) => task.status === 'queued')) {
      console.log('[FileTranscription] Resuming queued tasks on startup');
      void this.processNext();
    }
  }

  subscribe(callback: Subscriber): () => void {
    this.subscribers.add(callback);
    callback(this.copy());
    return () => this.subscribers.delete(callback);
  }

  getTasks(): FileTranscriptionTask[] {
    return this.copy();
  }

  // Named in the interface language of the moment.
  getModels(): FileModel[] {
    return this.models.map(({ entry, ...model }) => ({ ...model, name: modelLabel(entry, translate) || entry.value }));
  }

  isProcessing(): boolean {
    return this.busy;
  }

  addFile(filePath: string, modelId?: string): void {
    const task: FileTranscriptionTask = {
      id: newTaskId(),
      fileName: fileNameOf(filePath),
      filePath,
      status: 'queued',
      modelId: modelId || this.chosenModel()
    };
    this.tasks.push(task);
    this.store();
    this.notify();
    void this.readDuration(task.id, filePath);
    void this.processNext();
  }

  removeTask(taskId: string): void {
    const task = this.tasks.find((t) => t.id === taskId);
    if (!task) return;
    if (task.status === 'queued' || task.status === 'processing') {
      this.cancelled.add(taskId);
      CommandBindings.cancelFileTranscription(taskId)
        .then((answer) => {
          if (answer.status === 'error') console.error('Failed to cancel file transcription:', answer.error);
        })
        .catch((error) => console.error('Failed to cancel file transcription:', error));
    }
    this.tasks = this.tasks.filter((t) => t.id !== taskId);
    this.store();
    this.notify();
    if (this.running === taskId) {
      this.busy = false;
      this.running = undefined;
      void this.processNext();
    }
  }

  updateTaskResult(taskId: string, text: string): void {
    const task = this.tasks.find((t) => t.id === taskId);
    if (!task) return;
    task.result = text.trim();
    this.store();
    this.notify();
  }

  clearCompleted(): void {
    this.tasks = this.tasks.filter((task) => task.status === 'queued' || task.status === 'processing');
    this.store();
    this.notify();
  }

  setTasks(tasks: FileTranscriptionTask[]): void {
    this.tasks = tasks.map((task) => ({ ...task }));
    this.store();
    this.notify();
  }

  private chosenModel(): string {
    return readStorage(SELECTED_MODEL_KEY) || DEFAULT_MODEL_ID;
  }

  private async readDuration(taskId: string, filePath: string): Promise<void> {
    try {
      const answer = await CommandBindings.getAudioDuration<number>(filePath);
      if (answer.status === 'error') throw answer.error;
      const task = this.tasks.find((t) => t.id === taskId);
      if (!task || typeof answer.data !== 'number') return;
      // Shown at once; stored with the list's next change.
      task.duration = answer.data;
      this.notify();
    } catch (error) {
      console.error('Failed to get audio duration:', error);
    }
  }

  private async processNext(): Promise<void> {
    if (this.busy) return;
    const task = this.tasks.find((t) => t.status === 'queued' && !this.cancelled.has(t.id));
    if (!task) return;
    this.busy = true;
    this.running = task.id;
    task.status = 'processing';
    this.store();
    this.notify();

    const modelId = task.modelId || this.chosenModel();
    const timed = this.models.find((model) => model.id === modelId)?.supportsTimed ?? false;
    let outcome: Partial<FileTranscriptionTask>;
    try {
      const answer: CommandResult<unknown> = timed
        ? await CommandBindings.transcribeFileTimed(task.filePath, modelId, task.id)
        : await CommandBindings.transcribeFile(task.filePath, modelId, task.id);
      if (answer.status === 'ok') {
        outcome = timed
          ? { status: 'completed', result: (answer.data as TimedResult).text, timedResult: answer.data as TimedResult }
          : { status: 'completed', result: answer.data as string };
      } else {
        outcome = { status: 'error', error: String(answer.error) };
      }
    } catch (error) {
      outcome = { status: 'error', error: errorText(error) };
    }

    // A task removed meanwhile has handed the queue on to the next one already.
    if (this.cancelled.delete(task.id)) return;
    Object.assign(task, outcome);
    this.busy = false;
    this.running = undefined;
    this.store();
    this.notify();
    void this.processNext();
  }

  private load(): FileTranscriptionTask[] {
    try {
      const parsed: unknown = JSON.parse(readStorage(HISTORY_KEY) ?? '[]');
      return Array.isArray(parsed) ? (parsed as FileTranscriptionTask[]) : [];
    } catch {
      return [];
    }
  }

  private store(): void {
    try {
      localStorage.setItem(HISTORY_KEY, JSON.stringify(storedTasks(this.tasks)));
    } catch (error) {
      console.error('Failed to save history:', error);
    }
  }

  private copy(): FileTranscriptionTask[] {
    return this.tasks.map((task) => ({ ...task }));
  }

  private notify(): void {
    for (const subscriber of this.subscribers) subscriber(this.copy());
  }
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// The page's one queue.
export const fileTranscription = new FileTranscription();

// Called by the main page at mount, so that queued tasks resume even when this view is not shown.
export function startFileTranscriptionQueue(): void {
  fileTranscription.initialize();
}
