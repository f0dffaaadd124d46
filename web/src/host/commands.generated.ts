// Generated from the host's command and service tables by tools/command_map.cpp: do not edit.
// `cmake --build --preset test --target page_command_map` writes it anew; a test fails while it is stale.
import type { Channel, UpdateDownloadEvent } from "./messages";

export interface CommandMap {
  "greet": {
    args: { name: string };
    answer: string;
  };
  "select_pdf_folder": {
    args: Record<string, never>;
    answer: { path: string; files: { name: string; path: string; size: number }[] } | null;
  };
  "read_pdf_folder": {
    args: { path: string };
    answer: { name: string; path: string; size: number }[];
  };
  "read_pdf_file": {
    args: { path: string };
    answer: Uint8Array;
  };
  "save_pdf_file": {
    args: { bytes: Uint8Array | number[] };
    answer: boolean;
  };
  "delete_pdf_file": {
    args: { path: string };
    answer: null;
  };
  "overwrite_pdf_file": {
    args: { path: string; bytes: Uint8Array | number[] };
    answer: null;
  };
  "take_dropped_files": {
    args: Record<string, never>;
    answer: { drop: number; files: { name: string; size: number }[] };
  };
  "read_dropped_file": {
    args: { drop: number; index: number };
    answer: Uint8Array;
  };
  "launch_files": {
    args: Record<string, never>;
    answer: { files: { name: string; path: string; size: number }[]; unreadable: number };
  };
  "plugin:updater|check": {
    args: { headers?: [string, string][]; timeout?: number; proxy?: string; target?: string; allowDowngrades?: boolean };
    answer: { rid: number; currentVersion: string; version: string; date: string | null; body: string | null; rawJson: unknown } | null;
  };
  "plugin:updater|download": {
    args: { rid: number; onEvent: Channel<UpdateDownloadEvent>; headers?: [string, string][]; timeout?: number };
    answer: number;
  };
  "plugin:updater|download_and_install": {
    args: { rid: number; onEvent: Channel<UpdateDownloadEvent>; headers?: [string, string][]; timeout?: number };
    answer: null;
  };
  "plugin:updater|install": {
    args: { updateRid: number; bytesRid: number };
    answer: null;
  };
  "plugin:process|exit": {
    args: { code: number };
    answer: null;
  };
  "plugin:process|restart": {
    args: Record<string, never>;
    answer: null;
  };
  "plugin:resources|close": {
    args: { rid: number };
    answer: null;
  };
  "plugin:app|name": {
    args: Record<string, never>;
    answer: string;
  };
  "plugin:app|version": {
    args: Record<string, never>;
    answer: string;
  };
  "plugin:app|identifier": {
    args: Record<string, never>;
    answer: string;
  };
  "plugin:app|shell_version": {
    args: Record<string, never>;
    answer: string;
  };
  "plugin:app|supports_multiple_windows": {
    args: Record<string, never>;
    answer: boolean;
  };
}

export type CommandName = keyof CommandMap;
