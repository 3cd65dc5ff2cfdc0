// A tiny BMP writer for the browser tests: 40-byte info header, rows stored bottom-up, padded.
export function bmp({ bits, rows, palette = [] }) {
  const width = rows[0].length;
  const height = rows.length;
  const stride = Math.ceil((bits * width) / 32) * 4;
  const offset = 14 + 40 + palette.length * 4;
  const size = offset + stride * height;
  const out = Buffer.alloc(size);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(size, 2);
  out.writeUInt32LE(offset, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(bits, 28);
  out.writeUInt32LE(palette.length, 46);
  palette.forEach((colour, i) => out.writeUInt32LE(colour >>> 0, 54 + 4 * i));
  rows.forEach((row, y) => {
    const at = offset + (height - 1 - y) * stride;
    row.forEach((value, x) => {
      if (bits === 32) out.writeUInt32LE(value >>> 0, at + 4 * x);
      else if (bits === 24) out.writeUIntLE(value & 0xffffff, at + 3 * x, 3);
      else if (bits === 8) out[at + x] = value;
      else throw new Error(`no writer for ${bits} bits`);
    });
  });
  return out;
}

// The browser's own spelling of a colour, for comparison with getComputedStyle.
export function rgb(colour) {
  return `rgb(${(colour >> 16) & 0xff}, ${(colour >> 8) & 0xff}, ${colour & 0xff})`;
}
