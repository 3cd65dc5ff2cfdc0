// The fitting's inner loops, the only code that is written for the processor's vectors: a row's
// bytes added to the column sums, and the column sums added into the boxes. Built with
// QUORVEL_SCALAR_KERNELS, every one is the plain loop alone, which is what a processor without
// the vector paths runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pixels/colour_masks.h"
#include "pixels/image_info.h"

namespace quorvel {

// How many rows of bytes a 16-bit sum holds.
inline constexpr std::size_t kMostRowsInPlanes = 0xFFFF / 0xFF;

// sums[k] += bytes[k] for k < count, each sum in 16 bits.
void addToColumnSums(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count);
// Several rows at once: sums[k] += rows[0][k] + ... + rows[n - 1][k], n being 2 to
// kMostRowsSummed. The sums are loaded and stored once for all of them, which is what the
// single-row loop spends most of its time on.
inline constexpr std::size_t kMostRowsSummed = 4;
void addRowsToColumnSums(std::uint16_t* sums, const std::uint8_t* const* rows, std::size_t n,
                         std::size_t count);

// The column sums of pixels of `stride` (3 or 4) sums each, added into `boxes` boxes: box x takes
// the columns bounds[x] to bounds[x + 1] - 1, and boxSums[3 x + k] += the sums of each pixel's
// byte lanes[k] (blue, green and red: 0, 1 and 2 for stride 3). `columns` holds one sum more
// than the pixels have, which may be loaded.
void addColumnsToBoxes(const std::uint16_t* columns, unsigned stride,
                       const std::array<unsigned, 3>& lanes, const std::uint64_t* bounds,
                       std::uint64_t boxes, std::uint64_t* boxSums);

// The column sums of 8-bit colour-table pixels, in three planes of `planeStride` sums each (blue,
// green and red): planes[c * planeStride + k] += channel c of rows[r][k]'s colour, for r < n and
// k < count; with `overwrite`, the planes' sums before are taken as 0 (and not read). Only where
// indicesAddUpInVectors() is this faster than adding each pixel's packed colour into its box: it
// needs vector byte permutes of 128 entries (AVX-512 VBMI), and is a table load a channel
// without.
bool indicesAddUpInVectors();
void addIndicesToPlanes(std::uint16_t* planes, std::size_t planeStride,
                        const std::uint8_t* const* rows, std::size_t n, std::size_t count,
                        const ChannelTables& tables, bool overwrite = false);
// The same of rows of 2- or 4-bit indices (`bits`) as stored, `count` of them from the first
// byte's high bits on.
void addPackedIndicesToPlanes(std::uint16_t* planes, std::size_t planeStride,
                              const std::uint8_t* const* rows, std::size_t n, unsigned bits,
                              std::size_t count, const ChannelTables& tables,
                              bool overwrite = false);
// The first `count` indices of `bits` bits (1, 2 or 4) packed in `packed`, the first in the high
// bits, one a byte at `out`.
void unpackIndices(const std::uint8_t* packed, unsigned bits, std::size_t count, std::uint8_t* out);
// planes[c * planeStride + k] += colour[c] for k < count: a run of one index into the planes.
void addRepeatToPlanes(std::uint16_t* planes, std::size_t planeStride,
                       const std::array<std::uint8_t, 3>& colour, std::size_t count);
// Those planes' sums into the boxes: boxSums[3 x + c] += plane c's sums bounds[x] to
// bounds[x + 1] - 1, which hold at most `rows` rows of bytes.
void addPlanesToBoxes(const std::uint16_t* planes, std::size_t planeStride,
                      const std::uint64_t* bounds, std::uint64_t boxes, std::uint64_t* boxSums,
                      std::uint64_t rows = kMostRowsInPlanes);

// Each box's means, rounded half up, as a fitted row's 24-bit pixels: row[3 x + c] = (sums[3 x +
// c] + n / 2) / n for box x of n = (bounds[x + 1] - bounds[x]) * rows pixels, none wider than
// `widest`. True when done; false where the processor lacks the vector code for it or a box holds
// 2^44 pixels or more, and then the caller divides.
bool boxMeansInVectors(const std::uint64_t* sums, const std::uint64_t* bounds, std::uint64_t boxes,
                       std::uint64_t rows, std::uint64_t widest, std::uint8_t* row);

// The column sums of 16-bit bit-field words whose channels have at most 8 bits, in three planes
// as for colour tables: planes[c * planeStride + k] += tables' channel c at word k's channel c
// (its bits, by channels[c], shifted down: blue, green, red), for each of the n rows; `overwrite`
// as for the indices.
void addWordsToPlanes(std::uint16_t* planes, std::size_t planeStride,
                      const std::uint8_t* const* rows, std::size_t n, std::size_t count,
                      const std::array<WordChannel, 3>& channels, const ChannelTables& tables,
                      bool overwrite = false);

// The colours of `count` stored words of `bytes` bytes (2 or 4) each, as 0xRRGGBB in
// little-endian words (blue, green, red and a zero byte), from `channels`: blue, green, red.
void spellWords(const std::uint8_t* words, unsigned bytes, std::size_t count,
                const std::array<WordChannel, 3>& channels, std::uint32_t* colours);

// 1-bit pixels counted down each column in bit planes: plane p (of `planes`, at most
// kMostPlanes, each `stride` bytes) holds bit p of each column's count of set pixels, column c
// being bit 7 - c % 8 of byte c / 8 as in the rows. addBitsToPlanes() adds the `count` bytes of a
// row's bits from byte `at` on; planeCountsToBoxes() adds each box's count (box x takes the
// columns bounds[x] to bounds[x + 1] - 1) to ones[x], and loads 8 bytes from the one that holds
// the last box's end.
inline constexpr unsigned kMostPlanes = 9;
void addBitsToPlanes(std::uint8_t* planes, unsigned planeCount, std::size_t stride, std::size_t at,
                     const std::uint8_t* bytes, std::size_t count);
// Whole rows' bits, n of them (1 to kMostRowsSummed) from byte 0 on, added into the planes in one
// pass: each column's count of set bits among them, which the planes must have room for.
void addRowsToPlanes(std::uint8_t* planes, unsigned planeCount, std::size_t stride,
                     const std::uint8_t* const* rows, std::size_t n, std::size_t count);
void planeCountsToBoxes(const std::uint8_t* planes, unsigned planeCount, std::size_t stride,
                        const std::uint64_t* bounds, std::uint64_t boxes, std::uint32_t* ones);

// How many of the bits from `from` to `to` - 1 are set, bit 0 being the high bit of bytes[0]: a
// 1-bit box's share of index 1.
std::uint64_t countSetBits(const std::uint8_t* bytes, std::size_t from, std::size_t to);

}  // namespace quorvel
