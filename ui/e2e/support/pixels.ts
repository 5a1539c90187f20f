// Pixels of a screenshot, read in the page: how many lie near given colours inside given boxes.
import type { Page } from "playwright-core";

export type Box = { x: number; y: number; width: number; height: number };

/** How many pixels inside each box lie near each colour (each channel within `tolerance`). */
export async function colourCounts(page: Page, png: Buffer, boxes: Box[], colours: number[][], tolerance = 16) {
  return page.evaluate(
    async ({ png, boxes, colours, tolerance }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext("2d") as OffscreenCanvasRenderingContext2D;
      context.drawImage(image, 0, 0);
      return boxes.map((box) => {
        const pixels = context.getImageData(box.x, box.y, Math.max(1, box.width), Math.max(1, box.height)).data;
        return colours.map((colour) => {
          let near = 0;
          for (let i = 0; i < pixels.length; i += 4) {
            if (colour.every((c, k) => Math.abs(pixels[i + k]! - c) <= tolerance)) near += 1;
          }
          return near;
        });
      });
    },
    { png: png.toString("base64"), boxes, colours, tolerance },
  );
}
