// The picture view: the picture zoomed with sharp edges, a checkerboard
// where the transparent colour is cut out, and the pattern grid with each
// cell's number. The frame scrolls over a box as large as the zoomed
// picture; the canvas covers only the frame's visible part and is drawn
// again as it scrolls, at the screen's own pixel ratio, so that a large
// picture at a high zoom needs no canvas of its size and the grid and the
// numbers stay crisp on high-density screens.
//
// Zoom: a fixed factor, or Fit (the whole picture in the frame, and again
// when the frame changes size); Ctrl+wheel zooms about the pointer. The
// picture pans by dragging it, or by scrolling. Under the pointer the view
// reads out the pixel: its position, its index into the colour table (of a
// 1-, 4- or 8-bit picture) and its colour.

const CHECKER = 8; // CSS pixels a square
const LADDER = [1 / 8, 1 / 4, 1 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32];
const MIN_ZOOM = LADDER[0];
const MAX_ZOOM = LADDER[LADDER.length - 1];

// "2×", "50%": a factor as the zoom menu shows it.
export function zoomText(zoom) {
  return zoom >= 1 && Number.isInteger(zoom) ? `${zoom}×` : `${Math.round(zoom * 100)}%`;
}

export class PictureView {
  // frame: the scrolling element; sizer: the box inside it as large as the
  // zoomed picture; canvas: laid over the frame's visible part; readout:
  // the element that shows the pixel under the pointer; onZoom(zoom, fit)
  // when the view changes its zoom itself.
  constructor({ frame, sizer, canvas, readout, onZoom }) {
    Object.assign(this, { frame, sizer, canvas, readout, onZoom });
    this.pixels = null;
    this.properties = null;
    this.options = { grid: true, checkerboard: true };
    this.zoom = 2;
    this.fit = false;
    this.source = null; // the pixels on a canvas of their own, drawn from
    this.queued = false;
    frame.addEventListener('scroll', () => this.draw(), { passive: true });
    new ResizeObserver(() => {
      if (this.fit) this.fitZoom();
      this.draw();
    }).observe(frame);
    // A change of the screen's pixel ratio (the window moved to another
    // screen, the browser zoomed) draws at the new ratio.
    const watchRatio = () => {
      matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
        this.draw();
        watchRatio();
      }, { once: true });
    };
    watchRatio();
    frame.addEventListener('wheel', (event) => this.wheel(event), { passive: false });
    frame.addEventListener('pointerdown', (event) => this.startDrag(event));
    frame.addEventListener('pointermove', (event) => this.pointerMoved(event));
    frame.addEventListener('pointerleave', () => this.showReadout(null));
  }

  // A picture ({width, height, rgba, indices?} or none) with its properties
  // (the grid); options: {grid, checkerboard}.
  show(pixels, properties, options) {
    this.pixels = pixels?.rgba ? pixels : null;
    this.properties = properties;
    this.options = options;
    this.source = null;
    if (this.pixels) {
      const { width, height, rgba } = this.pixels;
      this.source = new OffscreenCanvas(width, height);
      this.source.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    }
    if (this.fit) this.fitZoom();
    this.layout();
    this.draw();
  }

  setOptions(options) {
    this.options = options;
    this.draw();
  }

  // A fixed zoom, or Fit.
  setZoom(zoom) {
    if (zoom === 'fit') {
      this.fit = true;
      this.fitZoom();
    } else {
      this.fit = false;
      this.zoomAbout(Number(zoom));
    }
    this.draw();
  }

  // One step up or down the ladder of zooms, about the point (x, y) of the
  // frame's visible part (its middle when none is given).
  step(by, x, y) {
    const next = by > 0 ? LADDER.find((z) => z > this.zoom + 1e-9) : LADDER.findLast((z) => z < this.zoom - 1e-9);
    if (next === undefined) return;
    this.fit = false;
    this.zoomAbout(next, x, y);
    this.onZoom?.(this.zoom, false);
    this.draw();
  }

  // The largest zoom at which the whole picture shows in the frame: whole
  // factors from 1× up, so that each pixel is a square of screen pixels;
  // below 1× any.
  fitZoom() {
    if (!this.pixels) return;
    const style = getComputedStyle(this.frame);
    // The room the frame can have: its width, and the height its style
    // allows it (it grows with the picture up to that).
    const room = {
      width: this.frame.clientWidth,
      height: Math.max(64, parseFloat(style.maxHeight) || this.frame.clientHeight),
    };
    let zoom = Math.min(room.width / this.pixels.width, room.height / this.pixels.height);
    zoom = zoom >= 1 ? Math.floor(zoom) : zoom;
    this.zoom = Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, zoom));
    this.layout();
    this.onZoom?.(this.zoom, true);
  }

  zoomAbout(zoom, x = this.frame.clientWidth / 2, y = this.frame.clientHeight / 2) {
    if (!(zoom > 0)) return;
    // The picture's point under (x, y) stays there (the nearest point of
    // the picture, when (x, y) is beside it).
    const clamp = (value, extent) => Math.max(0, Math.min(extent, value));
    const px = clamp((this.frame.scrollLeft + x) / this.zoom, this.pixels?.width ?? 0);
    const py = clamp((this.frame.scrollTop + y) / this.zoom, this.pixels?.height ?? 0);
    this.zoom = Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, zoom));
    this.layout();
    this.frame.scrollLeft = px * this.zoom - x;
    this.frame.scrollTop = py * this.zoom - y;
  }

  // The sizer as large as the zoomed picture.
  layout() {
    const width = this.pixels ? Math.ceil(this.pixels.width * this.zoom) : 0;
    const height = this.pixels ? Math.ceil(this.pixels.height * this.zoom) : 0;
    this.sizer.style.width = `${width}px`;
    this.sizer.style.height = `${height}px`;
  }

  wheel(event) {
    if (!event.ctrlKey || !this.pixels) return; // plain scrolling pans
    event.preventDefault();
    const box = this.frame.getBoundingClientRect();
    this.step(event.deltaY < 0 ? 1 : -1, event.clientX - box.left, event.clientY - box.top);
  }

  startDrag(event) {
    if (event.button !== 0 || !this.pixels) return;
    const start = { x: event.clientX, y: event.clientY, left: this.frame.scrollLeft, top: this.frame.scrollTop };
    this.frame.setPointerCapture(event.pointerId);
    this.frame.classList.add('panning');
    const move = (moved) => {
      this.frame.scrollLeft = start.left - (moved.clientX - start.x);
      this.frame.scrollTop = start.top - (moved.clientY - start.y);
    };
    const end = () => {
      this.frame.classList.remove('panning');
      this.frame.removeEventListener('pointermove', move);
      this.frame.removeEventListener('pointerup', end);
      this.frame.removeEventListener('pointercancel', end);
    };
    this.frame.addEventListener('pointermove', move);
    this.frame.addEventListener('pointerup', end);
    this.frame.addEventListener('pointercancel', end);
  }

  // The picture's pixel under the frame's point (x, y), or null.
  pixelAt(x, y) {
    if (!this.pixels) return null;
    const px = Math.floor((this.frame.scrollLeft + x) / this.zoom);
    const py = Math.floor((this.frame.scrollTop + y) / this.zoom);
    if (px < 0 || py < 0 || px >= this.pixels.width || py >= this.pixels.height) return null;
    const at = py * this.pixels.width + px;
    const [r, g, b, a] = this.pixels.rgba.slice(at * 4, at * 4 + 4);
    const hex = (v) => v.toString(16).padStart(2, '0').toUpperCase();
    return {
      x: px, y: py, index: this.pixels.indices ? this.pixels.indices[at] : null,
      color: `#${hex(r)}${hex(g)}${hex(b)}`, transparent: a === 0,
    };
  }

  pointerMoved(event) {
    const box = this.frame.getBoundingClientRect();
    this.showReadout(this.pixelAt(event.clientX - box.left, event.clientY - box.top));
  }

  // "12, 7  index 3  #FF00FF (transparent)"
  showReadout(pixel) {
    if (!this.readout) return;
    this.readout.textContent = pixel
      ? [`${pixel.x}, ${pixel.y}`, pixel.index !== null && `index ${pixel.index}`,
        `${pixel.color}${pixel.transparent ? ' (transparent)' : ''}`].filter(Boolean).join('  ')
      : '';
  }

  // Draws what the frame shows, once a frame (scrolling asks many times).
  draw() {
    if (this.queued) return;
    this.queued = true;
    requestAnimationFrame(() => {
      this.queued = false;
      this.paint();
    });
  }

  paint() {
    const { canvas, frame, zoom } = this;
    const ratio = devicePixelRatio || 1;
    const viewWidth = frame.clientWidth;
    const viewHeight = frame.clientHeight;
    const shownWidth = this.pixels ? Math.min(viewWidth, Math.ceil(this.pixels.width * zoom)) : 0;
    const shownHeight = this.pixels ? Math.min(viewHeight, Math.ceil(this.pixels.height * zoom)) : 0;
    canvas.style.width = `${shownWidth}px`;
    canvas.style.height = `${shownHeight}px`;
    canvas.width = Math.round(shownWidth * ratio);
    canvas.height = Math.round(shownHeight * ratio);
    canvas.dataset.zoom = String(zoom);
    if (!this.pixels || !shownWidth || !shownHeight) return;
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    const left = frame.scrollLeft;
    const top = frame.scrollTop;
    // A picture pixel's edges in device pixels, rounded so that every edge
    // falls on one.
    const edgeX = (x) => Math.round((x * zoom - left) * ratio);
    const edgeY = (y) => Math.round((y * zoom - top) * ratio);
    const { width, height } = this.pixels;
    const x0 = Math.max(0, Math.floor(left / zoom));
    const y0 = Math.max(0, Math.floor(top / zoom));
    const x1 = Math.min(width, Math.ceil((left + viewWidth) / zoom));
    const y1 = Math.min(height, Math.ceil((top + viewHeight) / zoom));

    // The checkerboard, its squares fixed to the picture.
    const square = CHECKER * ratio;
    const tile = new OffscreenCanvas(Math.round(square * 2), Math.round(square * 2));
    const tiles = tile.getContext('2d');
    const [light, dark] = this.options.checkerboard ? ['#f4f4f4', '#c8c8c8'] : ['#ffffff', '#ffffff'];
    tiles.fillStyle = light;
    tiles.fillRect(0, 0, tile.width, tile.height);
    tiles.fillStyle = dark;
    tiles.fillRect(tile.width / 2, 0, tile.width / 2, tile.height / 2);
    tiles.fillRect(0, tile.height / 2, tile.width / 2, tile.height / 2);
    const pattern = context.createPattern(tile, 'repeat');
    pattern.setTransform(new DOMMatrix().translate(-left * ratio, -top * ratio));
    context.fillStyle = pattern;
    context.fillRect(0, 0, canvas.width, canvas.height);

    context.drawImage(this.source, x0, y0, x1 - x0, y1 - y0,
      edgeX(x0), edgeY(y0), edgeX(x1) - edgeX(x0), edgeY(y1) - edgeY(y0));

    const cells = this.properties?.grid;
    if (!this.options.grid || !cells || cells.columns * cells.rows <= 1) return;
    const strideX = cells.cellWidth + cells.skipWidth;
    const strideY = cells.cellHeight + cells.skipHeight;
    // Cells too small to see apart are not outlined.
    if (cells.cellWidth * zoom < 3 || cells.cellHeight * zoom < 3 || strideX <= 0 || strideY <= 0) return;
    context.strokeStyle = 'rgba(255, 0, 160, 0.85)';
    context.lineWidth = Math.max(1, Math.round(ratio));
    const fontSize = Math.max(9, Math.min(14, zoom * 4));
    context.font = `${Math.round(fontSize * ratio)}px sans-serif`;
    context.textBaseline = 'top';
    const half = context.lineWidth / 2;
    const firstColumn = Math.max(0, Math.floor(x0 / strideX));
    const lastColumn = Math.min(cells.columns - 1, Math.floor(x1 / strideX));
    const firstRow = Math.max(0, Math.floor(y0 / strideY));
    const lastRow = Math.min(cells.rows - 1, Math.floor(y1 / strideY));
    for (let row = firstRow; row <= lastRow; ++row)
      for (let column = firstColumn; column <= lastColumn; ++column) {
        const x = edgeX(column * strideX);
        const y = edgeY(row * strideY);
        const right = edgeX(column * strideX + cells.cellWidth);
        const bottom = edgeY(row * strideY + cells.cellHeight);
        context.strokeRect(x + half, y + half, right - x - 2 * half, bottom - y - 2 * half);
        // The number on a small plate, readable over any picture, where
        // the cell has room for it.
        const label = String(row * cells.columns + column);
        const size = context.measureText(label);
        const plateWidth = size.width + 4 * ratio;
        const plateHeight = (fontSize + 1) * ratio;
        if (plateWidth > right - x - 2 || plateHeight > bottom - y - 2) continue;
        context.fillStyle = 'rgba(255, 255, 255, 0.8)';
        context.fillRect(x + ratio, y + ratio, plateWidth, plateHeight);
        context.fillStyle = '#a00060';
        context.fillText(label, x + 3 * ratio, y + 2 * ratio);
      }
  }
}
