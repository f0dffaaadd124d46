// The page's records. Values of these types are never changed in place: every change makes a new one.

export interface PdfEntry {
  readonly id: string;
  readonly name: string;
  readonly path?: string;
  readonly size: number;
  // The entry's content: a File the user gave, or bytes read from the host or made by a rewrite.
  readonly file?: File;
  readonly bytes?: Uint8Array;
  readonly checked: boolean;
  readonly pageCount: number;
  readonly selectedPages: string;
  readonly isLoading?: boolean;
}

export interface DeletePlanItem {
  readonly fileId: string;
  readonly fileName: string;
  readonly pageSpec: string;
  readonly isEntireFile: boolean;
  readonly changesDisk: boolean;
}

// What the update check found, as the update section holds it.
export interface UpdateHandle {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: unknown;
  readonly available: true;
}

export type FolderStatus = "idle" | "scanning" | "ready" | "error";

// How far the download has come; `total` is null while its length is unknown.
export interface UpdateProgress {
  readonly received: number;
  readonly total: number | null;
}

export type UpdateStatus = "idle" | "checking" | "available" | "no-update" | "error" | "downloading";
