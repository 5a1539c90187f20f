// Problem reports on the built page through an emulated desktop: picking swallows the press and
// captures the clipped element, the crop and marks keep their limits, the queued record carries the
// cropped image and scaled marks, and a failed upload leaves the report saved with Retry.
// Screenshots of the picking highlight, the report form with marks and the saved reports are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { colourCounts } from "./support/pixels.ts";
import { pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Runs in the page: the shell's global, taking screenshots by drawing a pattern of the asked size.
function shell() {
  const calls: { command: string; args: unknown }[] = [];
  const outbox: { id: string; summary: string }[] = [];
  const scope = window as unknown as Record<string, unknown>;
  scope.__calls = calls;
  scope.__sendFails = true;
  const png = (width: number, height: number) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d")!;
    const fill = context.createLinearGradient(0, 0, width, height);
    fill.addColorStop(0, "#dde6f5");
    fill.addColorStop(1, "#f7efe1");
    context.fillStyle = fill;
    context.fillRect(0, 0, width, height);
    context.fillStyle = "#3b4a63";
    for (let y = 20; y < height; y += 40) context.fillRect(20, y, width * 0.6, 14);
    const url = canvas.toDataURL("image/png");
    return { width, height, base64: url.slice(url.indexOf(",") + 1) };
  };
  scope.__HDL_VORLEN__ = {
    desktop: true,
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (command === "feedback_outbox") return outbox.slice();
      if (command === "capture_app_window") {
        const bounds = args.bounds as { width: number; height: number } | null;
        return bounds === null ? png(window.innerWidth, window.innerHeight) : png(Math.round(bounds.width), Math.round(bounds.height));
      }
      if (command === "feedback_queue") {
        const report = args.report as { id: string; summary: string };
        outbox.push({ id: report.id, summary: report.summary });
        return report.id;
      }
      if (command === "feedback_send") {
        if (scope.__sendFails === true) throw "Could not reach the report center. Your report is saved for retry.";
        outbox.splice(0, outbox.length);
        return null;
      }
      return null;
    },
    listen: async () => () => undefined,
  };
}

async function desktopPage(before?: () => void): Promise<Page> {
  const context = await session.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  if (before) await page.addInitScript(before);
  await page.addInitScript(shell);
  await page.goto(`${session.server.origin}/`);
  await page.locator(".desktop-tools").waitFor();
  return page;
}

const calls = (page: Page, command: string) =>
  page.evaluate((name) => (window as unknown as { __calls: { command: string; args: unknown }[] }).__calls.filter((call) => call.command === name), command);

// The header's actions the picking toolbar lies over.
const coveredHeaderActions = (page: Page) =>
  page.evaluate(() => {
    const bar = document.querySelector(".pick-toolbar")!.getBoundingClientRect();
    return [...document.querySelectorAll("header button, header [role='tab'], header a, header input, header select")]
      .filter((item) => {
        if (item.closest(".pick-toolbar") !== null) return false;
        const box = item.getBoundingClientRect();
        return box.width > 0 && box.left < bar.right && bar.left < box.right && box.top < bar.bottom && bar.top < box.bottom;
      })
      .map((item) => item.textContent || item.getAttribute("aria-label"));
  });

async function dragOn(page: Page, box: Box, from: [number, number], to: [number, number]) {
  await page.mouse.move(box.x + from[0], box.y + from[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + to[0], box.y + to[1], { steps: 3 });
  await page.mouse.up();
}

/**
 * Where the picking highlight shows around a box, read from the screen (its canvas may be drawn by
 * a worker, out of the page's reach): its edge colour on the box's four inner edges, its tint at
 * the middle, and nothing of it in a band around the box, each against the screen with the
 * highlight hidden.
 */
async function highlightEdges(page: Page, box: Box) {
  const canvas = page.locator("canvas.pick-highlight");
  const frames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await frames();
  const shown = await page.screenshot();
  await canvas.evaluate((element) => (element.style.visibility = "hidden"));
  await frames();
  const hidden = await page.screenshot();
  await canvas.evaluate((element) => (element.style.visibility = ""));
  return page.evaluate(
    async ({ shown, hidden, box }) => {
      const pixels = async (png: string) => {
        const image = new Image();
        image.src = `data:image/png;base64,${png}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext("2d") as OffscreenCanvasRenderingContext2D;
        context.drawImage(image, 0, 0);
        const data = context.getImageData(0, 0, image.width, image.height).data;
        const scale = image.width / innerWidth;
        return (x: number, y: number) => {
          const i = (Math.floor(y * scale) * image.width + Math.floor(x * scale)) * 4;
          return [data[i]!, data[i + 1]!, data[i + 2]!];
        };
      };
      const [on, off] = await Promise.all([pixels(shown), pixels(hidden)]);
      const edge = (p: number[]) => Math.abs(p[0]! - 47) <= 16 && Math.abs(p[1]! - 124) <= 16 && Math.abs(p[2]! - 246) <= 16;
      const same = (x: number, y: number) => on(x, y).every((c, k) => c === off(x, y)[k]);
      const { x, y, width, height } = box;
      const [middleX, middleY] = [x + width / 2, y + height / 2];
      const edges = [on(x + 1, middleY), on(x + width - 1, middleY), on(middleX, y + 1), on(middleX, y + height - 1)].every(edge);
      const inside = !same(middleX, middleY) && !edge(on(middleX, middleY));
      // The band from 2 to 24 pixels outside the box, within the window.
      let outside = false;
      for (let py = Math.max(0, y - 24); py < Math.min(innerHeight, y + height + 24); py++) {
        for (let px = Math.max(0, x - 24); px < Math.min(innerWidth, x + width + 24); px++) {
          const near = px >= x - 2 && px < x + width + 2 && py >= y - 2 && py < y + height + 2;
          if (!near && !same(px, py)) outside = true;
        }
      }
      return { edges, inside, outside };
    },
    { shown: shown.toString("base64"), hidden: hidden.toString("base64"), box },
  );
}

describe("problem reports on an emulated desktop", () => {
  it("captures a clicked button without pressing it and a clipped target by its visible part", async () => {
    const page = await desktopPage();
    expect(await page.evaluate(() => document.body.classList.contains("native-desktop"))).toBe(true);

    await page.getByRole("button", { name: "Report a problem" }).click();
    await page.locator(".pick-toolbar").waitFor();
    expect(await coveredHeaderActions(page)).toEqual([]);
    const create = page.getByRole("button", { name: "Create new HDL file" });
    await create.hover();
    await page.locator(".pick-highlight[data-shown]").waitFor();
    const expected = (await create.boundingBox())!;
    expect(await highlightEdges(page, expected)).toEqual({ edges: true, inside: true, outside: false });
    await page.screenshot({ path: resolve(screenshots, "report-picking.png") });
    await create.click();
    const dialog = page.locator("dialog.desktop-dialog[open]");
    await dialog.waitFor();
    expect(await dialog.getAttribute("aria-label")).toBe("Report a problem");
    expect(await page.locator("dialog.workspace-dialog[open]").count()).toBe(0);
    const [shot] = await calls(page, "capture_app_window");
    const bounds = (shot!.args as { bounds: Box }).bounds;
    for (const key of ["x", "y", "width", "height"] as const) expect(bounds[key]).toBeCloseTo(expected[key], 0);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator("dialog.desktop-dialog[open]").count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Report a problem");

    // A button half scrolled out of an overflow-hidden panel: only its visible part is captured.
    await page.evaluate(() => {
      const panel = document.createElement("div");
      panel.style.cssText = "position:fixed;left:300px;top:300px;width:200px;height:100px;overflow:hidden";
      panel.innerHTML = '<div style="height:400px;padding-top:150px"><button id="clipped" style="height:60px;width:300px">Clipped</button></div>';
      document.body.append(panel);
      panel.scrollTop = 100;
    });
    await page.getByRole("button", { name: "Report a problem" }).click();
    await page.mouse.move(350, 380);
    await page.mouse.down();
    await page.mouse.up();
    await dialog.waitFor();
    const clipped = (await calls(page, "capture_app_window"))[1]!.args as { bounds: Box };
    expect(clipped.bounds).toEqual({ x: 300, y: 350, width: 200, height: 50 });
    await page.context().close();
  });

  it("draws the highlight on the page where a canvas cannot be handed to a worker", async () => {
    const page = await desktopPage(() => {
      delete (HTMLCanvasElement.prototype as { transferControlToOffscreen?: unknown }).transferControlToOffscreen;
    });
    await page.getByRole("button", { name: "Report a problem" }).click();
    const first = page.getByRole("button", { name: "Create new HDL file" });
    const second = page.getByRole("button", { name: "Open HDL files" });
    await first.hover();
    await page.locator(".pick-highlight[data-shown]").waitFor();
    await second.hover();
    const ok = { edges: true, inside: true, outside: false };
    // The highlight follows the pointer on the page's next frame, later under load.
    const box = (await second.boundingBox())!;
    await expect.poll(() => highlightEdges(page, box)).toEqual(ok);
    expect((await highlightEdges(page, (await first.boundingBox())!)).edges).toBe(false);
    await page.context().close();
  });

  it("picks a diagram node under the mouse: the highlight covers its visible part, and neither moves nor the press reach the canvas", async () => {
    const page = await desktopPage();
    await page.locator(".graphics-tabs button", { hasText: "Structure controller" }).click();
    const node = page.locator(".graph-node.kind-region").first();
    await node.waitFor();
    const line = async () => (await page.locator(".statusbar").textContent())?.match(/Ln \d+/)?.[0];
    const before = await line();
    // A wire under the pointer, found before picking: while picking, wires take no hit tests.
    const wire = await page.evaluate(() => {
      const view = document.querySelector("section.engineering-diagram")!.getBoundingClientRect();
      for (const line of document.querySelectorAll<SVGPathElement>(".graph-edge .signal-line")) {
        const middle = line.getPointAtLength(line.getTotalLength() / 2).matrixTransform(line.getScreenCTM()!);
        const inView = middle.x > view.left + 30 && middle.x < view.right - 30 && middle.y > view.top + 60 && middle.y < view.bottom - 90;
        if (inView && document.elementFromPoint(middle.x, middle.y)?.closest(".graph-edge") === line.closest(".graph-edge")) return [middle.x, middle.y] as const;
      }
      throw new Error("no wire in view");
    });
    const wireHit = () => page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest(".graph-edge") != null, wire);
    // The drawing's own elements keep their styles: a bare box over the whole drawing, inside its
    // zooming box, takes the pointer instead, so that the browser's hit test never walks the drawing.
    const styles = () =>
      page.evaluate(() => {
        const box = document.querySelector<HTMLElement>("section.engineering-diagram .diagram-drawing-zoom")!;
        const shield = getComputedStyle(box, "::after");
        const covers = shield.content !== "none" && shield.position === "absolute" && shield.width === `${box.offsetWidth}px` && shield.height === `${box.offsetHeight}px`;
        return { covers, wire: getComputedStyle(document.querySelector(".graph-edge .signal-line")!).pointerEvents };
      });
    const unpicked = await styles();
    await page.getByRole("button", { name: "Report a problem" }).click();
    expect(await wireHit()).toBe(false);
    expect(await styles()).toEqual({ covers: true, wire: unpicked.wire });
    expect(unpicked.covers).toBe(false);
    // The drawn extent of the node (its contacts' stubs included, without the strokes' width).
    const extent = () =>
      node.evaluate((element) => {
        const box = element.getBoundingClientRect();
        return { x: box.left, y: box.top, width: Math.min(box.right, innerWidth) - box.left, height: Math.min(box.bottom, innerHeight) - box.top };
      });
    // The canvas does not follow the pointer over a wire while the tools own it.
    await page.mouse.move(wire[0] - 20, wire[1] - 20);
    await page.mouse.move(...wire, { steps: 4 });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await page.locator(".graph-edge.net-highlight").count()).toBe(0);
    const first = await extent();
    await page.mouse.move(first.x + 40, first.y + 40);
    await page.locator(".pick-highlight[data-shown]").waitFor();
    const visible = await extent();
    expect(await highlightEdges(page, visible)).toEqual({ edges: true, inside: true, outside: false });
    // On the screen too: the node's left edge in the highlight's colour, and the drawing's own
    // highlight of a moment ago (over the wire) gone beside it.
    const png = await page.screenshot({ path: resolve(screenshots, "report-picking-node.png") });
    const middle = Math.round(visible.y + visible.height / 2);
    const counts = await colourCounts(page, png, [
      { x: Math.round(visible.x), y: middle - 4, width: 2, height: 8 },
      { x: Math.round(visible.x) - 200, y: middle - 4, width: 196, height: 8 },
    ], [[47, 124, 246]]);
    expect([counts[0]![0]! > 0, counts[1]![0]]).toEqual([true, 0]);
    await page.mouse.down();
    await page.mouse.up();
    const dialog = page.locator("dialog.desktop-dialog[open]");
    await dialog.waitFor();
    const [shot] = await calls(page, "capture_app_window");
    expect((shot!.args as { bounds: Box }).bounds).toEqual(visible);
    expect(await line()).toBe(before);
    await page.keyboard.press("Escape");
    expect(await wireHit()).toBe(true);
    expect((await styles()).covers).toBe(false);
    await page.mouse.move(wire[0] - 20, wire[1] - 20);
    await page.mouse.move(...wire, { steps: 4 });
    await expect.poll(() => page.locator(".graph-edge.net-highlight").count()).toBeGreaterThan(0);
    await page.context().close();
  });

  // Sixty-five marks drawn with the pointer and most undone one by one: twice the usual time.
  it("crops a window capture, keeps marks inside the crop, and saves a report whose upload failed", async () => {
    const page = await desktopPage();
    await page.getByRole("button", { name: "Report a problem" }).click();
    await page.getByRole("button", { name: "Capture app window" }).click();
    const dialog = page.locator("dialog.desktop-dialog[open]");
    await dialog.waitFor();
    expect(await dialog.locator(".report-instruction").textContent()).toBe("Drag around the part of the app to send.");
    expect(await page.evaluate(() => document.activeElement?.closest("label")?.textContent)).toBe("Summary");
    const overlay = dialog.locator(".report-overlay");
    const box = (await overlay.boundingBox())!;
    const scale = 1280 / box.width;
    const image = (x: number) => x / scale;

    await dragOn(page, box, [image(100), image(100)], [image(100) + 0.5, image(100) + 0.5]);
    expect(await dialog.locator(".report-crop").count()).toBe(0);
    await dragOn(page, box, [image(200), image(100)], [image(800), image(500)]);
    const crop = dialog.locator(".report-crop");
    expect(Number(await crop.getAttribute("width"))).toBeGreaterThan(590);
    // Nor does a drag of one capture pixel inside it make a mark.
    await dragOn(page, box, [image(300), image(200)], [image(301), image(201)]);
    expect(await dialog.locator(".report-mark").count()).toBe(0);
    // A mark dragged past the crop's corner stops at its edge.
    await dragOn(page, box, [image(600), image(400)], [image(1200), image(700)]);
    const mark = dialog.locator(".report-mark rect").first();
    const cropRight = Number(await crop.getAttribute("x")) + Number(await crop.getAttribute("width"));
    expect(Number(await mark.getAttribute("x")) + Number(await mark.getAttribute("width"))).toBeCloseTo(cropRight, 5);
    await dialog.getByRole("button", { name: "Change crop" }).click();
    expect(await dialog.locator(".report-mark").count()).toBe(0);

    await dragOn(page, box, [image(200), image(100)], [image(800), image(500)]);
    const [cx, cy, cw, ch] = (await Promise.all(["x", "y", "width", "height"].map(async (name) => Number(await crop.getAttribute(name))))) as [number, number, number, number];
    for (let n = 0; n < 65; n += 1) {
      const x = image(220 + (n % 8) * 70);
      const y = image(120 + Math.floor(n / 8) * 40);
      await dragOn(page, box, [x, y], [x + image(40), y + image(20)]);
    }
    expect(await dialog.locator(".report-mark").count()).toBe(64);
    expect(await dialog.getByLabel(/^Mark \d+$/).count()).toBe(64);
    // The rectangle being dragged shows its edge where the pointer spans, and nothing inside.
    const [fromX, fromY, toX, toY] = [box.x + image(300), box.y + image(420), box.x + image(500), box.y + image(480)];
    await page.mouse.move(fromX, fromY);
    await page.mouse.down();
    await page.mouse.move(toX, toY, { steps: 3 });
    const dragged = await page.evaluate(([fromX, fromY, toX, toY]) => {
      const canvas = document.querySelector<HTMLCanvasElement>("dialog[open] canvas.report-dragging")!;
      const area = canvas.getBoundingClientRect();
      const context = canvas.getContext("2d")!;
      const at = (x: number, y: number) =>
        [...context.getImageData(Math.floor(((x - area.left) * canvas.width) / area.width), Math.floor(((y - area.top) * canvas.height) / area.height), 1, 1).data];
      const orange = (p: number[]) => p[3]! > 200 && p[0]! > 200 && p[2]! < 60;
      const middleY = (fromY + toY) / 2, middleX = (fromX + toX) / 2;
      return { edges: [at(fromX, middleY), at(toX, middleY), at(middleX, fromY), at(middleX, toY)].every(orange), inside: at(middleX, middleY)[3] };
    }, [fromX, fromY, toX, toY] as const);
    expect(dragged).toEqual({ edges: true, inside: 0 });
    await dialog.screenshot({ path: resolve(screenshots, "report-dragging.png") });
    await page.mouse.up();
    expect(await dialog.locator(".report-mark").count()).toBe(64);
    while ((await dialog.locator(".report-mark").count()) > 2) await dialog.getByRole("button", { name: "Undo mark" }).click();
    await dialog.getByLabel("Mark 1").fill("Tabs overlap");
    await dialog.getByLabel("Mark 2").fill("Label cut");

    const send = dialog.getByRole("button", { name: "Send report" });
    await dialog.getByLabel("Summary").fill("   ");
    await dialog.getByLabel("What happened?").fill("The tab strip overlaps the toolbar after resizing.");
    expect(await send.isDisabled()).toBe(true);
    await dialog.getByLabel("Summary").fill("Tabs overlap the toolbar");
    expect(await send.isDisabled()).toBe(false);
    await dialog.screenshot({ path: resolve(screenshots, "report-form-marks.png") });
    await send.click();

    await expect.poll(() => dialog.getAttribute("aria-label")).toBe("Saved reports");
    const [queued] = await calls(page, "feedback_queue");
    const report = (queued!.args as { report: Record<string, any> }).report;
    const size = { width: Math.round(cw), height: Math.round(ch) };
    expect(report.selection).toEqual({ surface: "native", label: "App window", bounds: { x: 0, y: 0, ...size } });
    expect(report.annotations.map((item: { text: string }) => item.text)).toEqual(["Tabs overlap", "Label cut"]);
    const first = report.annotations[0].bounds as Box;
    expect(first.x).toBeCloseTo((image(220) * scale - cx) * (size.width / cw), 0);
    expect(first.y).toBeCloseTo((image(120) * scale - cy) * (size.height / ch), 0);
    const sent = await page.evaluate(async (base64) => {
      const picture = new Image();
      picture.src = `data:image/png;base64,${base64}`;
      await picture.decode();
      return { width: picture.naturalWidth, height: picture.naturalHeight };
    }, report.screenshot.base64 as string);
    expect(sent).toEqual(size);

    expect(await dialog.getByRole("alert").textContent()).toBe("Could not reach the report center. Your report is saved for retry.");
    expect(await dialog.locator(".saved-report-list li span").allTextContents()).toEqual(["Tabs overlap the toolbar"]);
    await dialog.getByRole("button", { name: "Retry" }).waitFor();
    expect(await page.getByRole("button", { name: "Reports · 1" }).count()).toBe(1);
    await dialog.screenshot({ path: resolve(screenshots, "report-saved.png") });

    await page.evaluate(() => ((window as unknown as Record<string, unknown>).__sendFails = false));
    await dialog.getByRole("button", { name: "Retry" }).click();
    await expect.poll(() => page.getByRole("status").filter({ hasText: "Report received. Thank you." }).count()).toBe(1);
    expect(await page.getByRole("button", { name: /^Reports · / }).count()).toBe(0);
    await page.context().close();
  });

  it("gives the settings page the report tools only", async () => {
    const context = await session.browser.newContext({ viewport: { width: 960, height: 640 } });
    const page = await context.newPage();
    await page.addInitScript(shell);
    await page.goto(`${session.server.origin}/settings.html`);
    await page.locator(".settings-header .desktop-tools").waitFor();
    expect(await page.locator(".settings-header").getByRole("button", { name: "Report a problem" }).count()).toBe(1);
    await page.locator(".settings-header").getByRole("button", { name: "Report a problem" }).click();
    await page.locator(".pick-toolbar").waitFor();
    expect(await coveredHeaderActions(page)).toEqual([]);
    await context.close();
  });

  it("shows no desktop tools in the browser preview", async () => {
    const context = await session.browser.newContext();
    const page = await context.newPage();
    await page.goto(`${session.server.origin}/`);
    await page.getByText("Browser preview").waitFor();
    expect(await page.locator(".desktop-tools").count()).toBe(0);
    await context.close();
  });
});
