// What the host sends the page besides command answers: channels and the messages they carry.
// The generated command map names these types, and the bridge makes the channels.

export interface Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  close(): void;
}

// The progress messages of a package download, in the order the host sends them.
export type UpdateDownloadEvent =
  | { readonly event: "Started"; readonly data: { readonly contentLength: number | null } }
  | { readonly event: "Progress"; readonly data: { readonly chunkLength: number } }
  | { readonly event: "Finished" };
