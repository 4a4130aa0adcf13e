// The drawing surface of a handwritten signature: a 900 x 300 bitmap,
// transparent until drawn on, shown full width at the bitmap's 3:1 shape
// whatever the window's width (a circle drawn round is stored round). The pointer is captured during a stroke so that it goes on
// outside the edges; a press without a move draws nothing.

import { useRef, type PointerEvent, type RefObject } from "react";

export const SIGNATURE_WIDTH = 900;
export const SIGNATURE_HEIGHT = 300;

/** The bitmap position of a pointer over the surface shown at `rect`. */
export function padPoint(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }): { x: number; y: number } {
  return {
    x: ((clientX - rect.left) * SIGNATURE_WIDTH) / rect.width,
    y: ((clientY - rect.top) * SIGNATURE_HEIGHT) / rect.height,
  };
}

/** Empties the whole bitmap. */
export function clearSignature(canvas: HTMLCanvasElement | null): void {
  canvas?.getContext("2d")?.clearRect(0, 0, SIGNATURE_WIDTH, SIGNATURE_HEIGHT);
}

export interface SignaturePadProps {
  canvasRef: RefObject<HTMLCanvasElement | null>;
  /** Called for each piece of line drawn. */
  onStroke: () => void;
}

export function SignaturePad({ canvasRef, onStroke }: SignaturePadProps) {
  const stroking = useRef(false);
  const context = () => canvasRef.current?.getContext("2d") ?? null;
  const pointAt = (event: PointerEvent<HTMLCanvasElement>) => padPoint(event.clientX, event.clientY, event.currentTarget.getBoundingClientRect());

  const down = (event: PointerEvent<HTMLCanvasElement>) => {
    const drawing = context();
    if (!drawing) return;
    const { x, y } = pointAt(event);
    drawing.beginPath();
    drawing.moveTo(x, y);
    drawing.lineWidth = 3;
    drawing.lineCap = "round";
    drawing.lineJoin = "round";
    drawing.strokeStyle = "#111827";
    stroking.current = true;
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const move = (event: PointerEvent<HTMLCanvasElement>) => {
    const drawing = context();
    if (!stroking.current || !drawing) return;
    const { x, y } = pointAt(event);
    drawing.lineTo(x, y);
    drawing.stroke();
    onStroke();
  };
  const up = () => {
    stroking.current = false;
  };

  return (
    <canvas
      ref={canvasRef}
      width={SIGNATURE_WIDTH}
      height={SIGNATURE_HEIGHT}
      role="img"
      aria-label="Zone de signature"
      className="cv-signature-pad"
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={up}
    />
  );
}
