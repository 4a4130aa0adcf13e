import { useState, type DragEvent } from "react";

import { importDroppedImageFiles } from "./photoDrop";

/**
 * Drag highlight and drop handling of a photo drop zone: the dropped image
 * files are written into the account and their paths handed on; a failure
 * there goes to `onFailure`.
 */
export function usePhotoDropZone(onPaths: (paths: string[]) => Promise<void>, onFailure: (error: unknown) => void) {
  const [dragOver, setDragOver] = useState(false);
  const light = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(true);
  };
  return {
    dragOver,
    handlers: {
      onDragEnter: light,
      onDragOver: light,
      onDragLeave: (event: DragEvent) => {
        if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
        setDragOver(false);
      },
      onDrop: async (event: DragEvent) => {
        event.preventDefault();
        setDragOver(false);
        let paths: string[];
        try {
          paths = await importDroppedImageFiles(event.dataTransfer.files);
        } catch (error) {
          onFailure(error);
          return;
        }
        await onPaths(paths);
      },
    },
  };
}

/** The message of a failure, else the fixed text. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : typeof error === "string" && error ? error : fallback;
}

/** Keeps the keyboard focus where it is when a pick button is pressed. */
export const keepFocus = (event: { preventDefault(): void }) => event.preventDefault();
