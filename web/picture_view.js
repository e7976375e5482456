// Draws a picture on the canvas: its pixels zoomed with sharp edges, a
// checkerboard where the transparent colour is cut out, and the pattern
// grid with each cell's number.

const CHECKER = 8; // screen pixels a square

export function drawPicture(canvas, pixels, properties, { zoom, grid, checkerboard }) {
  const context = canvas.getContext('2d');
  if (!pixels || !pixels.rgba) {
    canvas.width = 0;
    canvas.height = 0;
    return;
  }
  const { width, height } = pixels;
  canvas.width = width * zoom;
  canvas.height = height * zoom;
  canvas.style.width = `${width * zoom}px`;
  canvas.style.height = `${height * zoom}px`;
  context.imageSmoothingEnabled = false;

  for (let y = 0; y < canvas.height; y += CHECKER)
    for (let x = 0; x < canvas.width; x += CHECKER) {
      const dark = ((x + y) / CHECKER) % 2 === 1;
      context.fillStyle = checkerboard ? (dark ? '#c8c8c8' : '#f4f4f4') : '#ffffff';
      context.fillRect(x, y, CHECKER, CHECKER);
    }
  const image = new ImageData(new Uint8ClampedArray(pixels.rgba), width, height);
  const source = new OffscreenCanvas(width, height);
  source.getContext('2d').putImageData(image, 0, 0);
  context.drawImage(source, 0, 0, width * zoom, height * zoom);

  const cells = properties?.grid;
  if (!grid || !cells || cells.columns * cells.rows <= 1) return;
  context.strokeStyle = 'rgba(255, 0, 160, 0.85)';
  context.lineWidth = 1;
  context.font = `${Math.max(9, Math.min(14, zoom * 4))}px sans-serif`;
  context.textBaseline = 'top';
  let number = 0;
  for (let row = 0; row < cells.rows; ++row)
    for (let column = 0; column < cells.columns; ++column, ++number) {
      const x = column * (cells.cellWidth + cells.skipWidth) * zoom;
      const y = row * (cells.cellHeight + cells.skipHeight) * zoom;
      context.strokeRect(x + 0.5, y + 0.5, cells.cellWidth * zoom - 1, cells.cellHeight * zoom - 1);
      // The number on a small plate, readable over any picture.
      const label = String(number);
      const size = context.measureText(label);
      context.fillStyle = 'rgba(255, 255, 255, 0.8)';
      context.fillRect(x + 1, y + 1, size.width + 4, 13);
      context.fillStyle = '#a00060';
      context.fillText(label, x + 3, y + 2);
    }
}
