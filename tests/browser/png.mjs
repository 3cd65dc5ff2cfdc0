// A PNG (a screenshot, a printed page) as colours to read pixel by pixel.
import { PNG } from 'pngjs';

export function readPng(bytes) {
  const png = PNG.sync.read(bytes);
  const { width, height, data } = png;
  return {
    width,
    height,
    colourAt(x, y) {
      const at = (y * width + x) * 4;
      return (data[at] << 16) | (data[at + 1] << 8) | data[at + 2];
    },
  };
}
