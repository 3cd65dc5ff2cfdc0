// A tiny GIF writer for the browser tests: a global table of 4 colours, each frame's indices
// LZW-coded at a fixed 3 bits (a clear code before every second index keeps the code size), a
// graphic control block per frame (delay in hundredths, disposal) and a NETSCAPE2.0 loop count.
export function gif({ width, height, palette, frames, loops = 0 }) {
  const bytes = [...Buffer.from('GIF89a', 'latin1')];
  const u16 = (v) => bytes.push(v & 255, v >> 8);
  u16(width);
  u16(height);
  bytes.push(0xf1, 0, 0);  // a global table of 4 entries
  for (let i = 0; i < 4; i += 1) {
    const c = palette[i] ?? 0;
    bytes.push((c >> 16) & 255, (c >> 8) & 255, c & 255);
  }
  bytes.push(0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0', 'latin1'), 3, 1);
  u16(loops);
  bytes.push(0);
  for (const f of frames) {
    bytes.push(0x21, 0xf9, 4, (f.disposal ?? 0) << 2);
    u16(f.delay ?? 0);
    bytes.push(0, 0, 0x2c);
    u16(f.left ?? 0);
    u16(f.top ?? 0);
    u16(f.width);
    u16(f.height);
    bytes.push(0, 2);  // no local table; codes start at 3 bits (2 + 1)
    const codes = [];
    f.indices.forEach((index, i) => {
      if (i % 2 === 0) codes.push(4);  // clear
      codes.push(index);
    });
    codes.push(5);  // end
    const data = [];
    let bits = 0;
    let held = 0;
    for (const code of codes) {
      held |= code << bits;
      bits += 3;
      while (bits >= 8) {
        data.push(held & 255);
        held >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) data.push(held & 255);
    for (let at = 0; at < data.length; at += 255) {
      const block = data.slice(at, at + 255);
      bytes.push(block.length, ...block);
    }
    bytes.push(0);
  }
  bytes.push(0x3b);
  return Buffer.from(bytes);
}
