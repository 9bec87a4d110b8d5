/*
 * Stores one column's values in chunks of kChunkRows rows. Every append first asks chunkForAppend
 * for the chunk to write into, then calls finishChunkIfFull to count the row. Reads find the chunk
 * from the high bits of the row number and the slot from the low bits. appendInt and appendReal
 * pass each kind they cannot store to the other, so any number fits any storage.
 */
#include "data/client/columnvalues.h"

#include <cstring>

namespace dbclient {
namespace {

// Bytes per row in a chunk's `fixed`. Text gives 0, and the rest of the code takes a width of 0 to
// mean that values go to `bytes` and `ends`.
unsigned widthOf(Storage s) {
  switch (s) {
    case Storage::Bool: return 1;
    case Storage::Int16: return 2;
    case Storage::Int32:
    case Storage::Float: return 4;
    case Storage::Int64:
    case Storage::Double:
    case Storage::DateTime: return 8;
    case Storage::Text: return 0;
  }
  return 0;
}

}  // namespace

ColumnValues::ColumnValues(Storage storage) : storage_(storage), width_(widthOf(storage)) {}

void ColumnValues::clear() {
  // Clearing keeps the vectors' capacity, so the first chunk's room is reused.
  if (chunks_.size() > 1) chunks_.resize(1);
  if (!chunks_.empty()) {
    Chunk& c = chunks_.front();
    c.fixed.clear();
    c.ends.clear();
    c.bytes.clear();
    c.nulls.clear();
  }
  size_ = 0;
}

ColumnValues::Chunk& ColumnValues::chunkForAppend() {
  // A chunk is added only at a chunk boundary that has no chunk yet. After clear(), size_ is 0 and
  // one chunk remains, so that chunk is reused. At size_ 4096 with one chunk, a second one is
  // added.
  if ((size_ & (kChunkRows - 1)) == 0 && size_ / kChunkRows == chunks_.size()) {
    Chunk& c = chunks_.emplace_back();
    // From the second chunk on, more rows are likely: take the whole chunk at once.
    if (chunks_.size() > 1) {
      if (width_ != 0) c.fixed.reserve(kChunkRows * width_);
      else c.ends.reserve(kChunkRows);
    }
  }
  return chunks_.back();
}

void ColumnValues::finishChunkIfFull() {
  ++size_;
  // A full text chunk takes no more bytes, so its spare capacity is given back.
  if ((size_ & (kChunkRows - 1)) == 0 && storage_ == Storage::Text) chunks_.back().bytes.shrink_to_fit();
}

void ColumnValues::appendFixed(const void* p) {
  Chunk& c = chunkForAppend();
  const auto* b = static_cast<const unsigned char*>(p);
  c.fixed.insert(c.fixed.end(), b, b + width_);
  finishChunkIfFull();
}

void ColumnValues::appendNull() {
  Chunk& c = chunkForAppend();
  const std::size_t i = size_ & (kChunkRows - 1);
  // The bitmap is made on the first null: kChunkRows / 64 words of 64 bits.
  if (c.nulls.empty()) c.nulls.assign(kChunkRows / 64, 0);
  // For slot 70 this sets bit 6 of word 1.
  c.nulls[i >> 6] |= std::uint64_t{1} << (i & 63);
  if (width_ != 0) {
    // A null still takes a zeroed slot, or an empty text span, so later rows keep their offsets.
    c.fixed.resize(c.fixed.size() + width_);
  } else {
    c.ends.push_back(static_cast<std::uint32_t>(c.bytes.size()));
  }
  finishChunkIfFull();
}

void ColumnValues::appendInt(std::int64_t v) {
  switch (storage_) {
    case Storage::Bool: { const unsigned char b = v != 0; appendFixed(&b); return; }
    case Storage::Int16: { const auto x = static_cast<std::int16_t>(v); appendFixed(&x); return; }
    case Storage::Int32: { const auto x = static_cast<std::int32_t>(v); appendFixed(&x); return; }
    case Storage::Int64: appendFixed(&v); return;
    // The defaults of appendInt and appendReal reach only kinds the other one handles, so the two
    // never loop.
    default: appendReal(static_cast<double>(v)); return;
  }
}

void ColumnValues::appendReal(double v) {
  switch (storage_) {
    case Storage::Float: { const auto x = static_cast<float>(v); appendFixed(&x); return; }
    case Storage::Double:
    case Storage::DateTime: appendFixed(&v); return;
    // std::to_string writes six decimals, so 1.5 is stored as "1.500000".
    case Storage::Text: appendText(std::to_string(v)); return;
    default: appendInt(static_cast<std::int64_t>(v)); return;
  }
}

void ColumnValues::appendText(std::string_view bytes) {
  Chunk& c = chunkForAppend();
  c.bytes.append(bytes);
  c.ends.push_back(static_cast<std::uint32_t>(c.bytes.size()));
  finishChunkIfFull();
}

bool ColumnValues::isNull(std::size_t row) const {
  const Chunk& c = chunks_[row >> kChunkShift];
  if (c.nulls.empty()) return false;
  const std::size_t i = row & (kChunkRows - 1);
  return (c.nulls[i >> 6] >> (i & 63)) & 1u;
}

Value ColumnValues::value(std::size_t row) const {
  if (isNull(row)) return std::monostate{};
  const Chunk& c = chunks_[row >> kChunkShift];
  const std::size_t i = row & (kChunkRows - 1);
  if (storage_ == Storage::Text) {
    // A row starts where the row before it ended. With ends {3, 7}, row 1 spans bytes 3 to 7.
    const std::uint32_t begin = i == 0 ? 0 : c.ends[i - 1];
    return std::string(c.bytes.data() + begin, c.ends[i] - begin);
  }
  const unsigned char* p = c.fixed.data() + i * width_;
  switch (storage_) {
    case Storage::Bool: return *p != 0;
    case Storage::Int16: { std::int16_t x; std::memcpy(&x, p, sizeof x); return std::int64_t{x}; }
    case Storage::Int32: { std::int32_t x; std::memcpy(&x, p, sizeof x); return std::int64_t{x}; }
    case Storage::Int64: { std::int64_t x; std::memcpy(&x, p, sizeof x); return x; }
    case Storage::Float: { float x; std::memcpy(&x, p, sizeof x); return double{x}; }
    case Storage::Double: { double x; std::memcpy(&x, p, sizeof x); return x; }
    case Storage::DateTime: { double x; std::memcpy(&x, p, sizeof x); return DateTime{x}; }
    case Storage::Text: break;
  }
  return std::monostate{};
}

}  // namespace dbclient
