// The selected picture's pattern cells played as the window's picture window
// plays them: at a rate of 1 to 60 a second, over a range of cells, round
// (loop) or back and forth (bounce), on a background colour. The cells and
// their order are those the GIF export writes; the page counts them from 1.
export const MIN_RATE = 1;
export const MAX_RATE = 60;

// The cells one round shows, as the core orders them: first to last, then
// back again without repeating the ends when bouncing.
export function cellOrder(count, first, last, bounce) {
  if (count <= 0) return [];
  const from = Math.min(Math.max(first, 0), count - 1);
  const to = Math.min(Math.max(last, from), count - 1);
  const cells = [];
  for (let cell = from; cell <= to; ++cell) cells.push(cell);
  if (bounce) for (let cell = to - 1; cell > from; --cell) cells.push(cell);
  return cells;
}

export class AnimationPreview {
  // canvas shows the cell; onCell(cell, count) tells which one is shown.
  constructor(canvas, onCell) {
    this.canvas = canvas;
    this.onCell = onCell;
    this.context = canvas.getContext('2d');
    this.source = null; // the picture's pixels, as an offscreen canvas
    this.grid = null;
    this.options = { rate: 10, first: 0, last: 0, bounce: false, background: '#ffffff' };
    this.order = [];
    this.step = 0;
    this.timer = 0;
  }

  get cellCount() {
    return this.grid ? this.grid.columns * this.grid.rows : 0;
  }

  get playing() {
    return this.timer !== 0;
  }

  // The picture to play (pixels as the worker gives them, its grid), or none.
  show(pixels, grid) {
    this.pause();
    this.source = null;
    this.grid = null;
    if (pixels?.rgba && grid && grid.columns * grid.rows > 0) {
      const image = new ImageData(new Uint8ClampedArray(pixels.rgba), pixels.width, pixels.height);
      this.source = new OffscreenCanvas(pixels.width, pixels.height);
      this.source.getContext('2d').putImageData(image, 0, 0);
      this.grid = grid;
    }
    this.canvas.width = this.grid ? this.grid.cellWidth : 0;
    this.canvas.height = this.grid ? this.grid.cellHeight : 0;
    this.setOptions({});
  }

  setOptions(options) {
    const shown = this.order[this.step];
    Object.assign(this.options, options);
    const { first, last, bounce } = this.options;
    this.order = cellOrder(this.cellCount, first, last, bounce);
    const at = this.order.indexOf(shown);
    this.step = at >= 0 ? at : 0;
    if (this.playing) this.play();
    this.draw();
  }

  play() {
    clearInterval(this.timer);
    this.timer = 0;
    if (this.order.length < 2) return;
    const rate = Math.min(MAX_RATE, Math.max(MIN_RATE, this.options.rate));
    this.timer = setInterval(() => this.advance(1), 1000 / rate);
  }

  pause() {
    clearInterval(this.timer);
    this.timer = 0;
  }

  toggle() {
    if (this.playing) this.pause();
    else this.play();
    return this.playing;
  }

  // Steps through the round by steps (negative: backwards).
  advance(steps) {
    if (!this.order.length) return;
    this.step = (((this.step + steps) % this.order.length) + this.order.length) % this.order.length;
    this.draw();
  }

  draw() {
    const cell = this.order[this.step];
    if (cell === undefined || !this.source) {
      this.onCell(-1, this.cellCount);
      return;
    }
    const { cellWidth, cellHeight, skipWidth, skipHeight, columns } = this.grid;
    const left = (cell % columns) * (cellWidth + skipWidth);
    const top = Math.floor(cell / columns) * (cellHeight + skipHeight);
    this.context.fillStyle = this.options.background;
    this.context.fillRect(0, 0, cellWidth, cellHeight);
    this.context.drawImage(this.source, left, top, cellWidth, cellHeight, 0, 0, cellWidth, cellHeight);
    this.onCell(cell, this.cellCount);
  }
}
