#pragma once
// Column-wise storage of a fetched result. Internal to the client.
//
// Values of one column are kept in chunks of 4096 rows: fixed-width values as
// packed native numbers, texts as one byte run per chunk with end offsets, and
// a null bit per row. Chunks never move once full, so growing a large result
// copies no more than one chunk, and the memory held stays close to the size of
// the values themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/client/types.h"

namespace dbclient {

enum class Storage : std::uint8_t { Int16, Int32, Int64, Float, Double, Bool, DateTime, Text };

class ColumnValues {
 public:
  explicit ColumnValues(Storage storage);

  Storage storage() const { return storage_; }
  std::size_t size() const { return size_; }

  // Empties the column, keeping the room of its first chunk for the next
  // values (a result fetched again and again allocates nothing).
  void clear();

  void appendNull();
  void appendInt(std::int64_t v);  // Int16, Int32, Int64, Bool
  void appendReal(double v);       // Float, Double, DateTime (days)
  void appendText(std::string_view bytes);

  bool isNull(std::size_t row) const;
  // The value of a row (must be < size()). Integers read as std::int64_t,
  // Float and Double as double, Bool as bool, DateTime as DateTime, Text as
  // std::string.
  Value value(std::size_t row) const;

 private:
  static constexpr std::size_t kChunkShift = 12;
  static constexpr std::size_t kChunkRows = std::size_t{1} << kChunkShift;

  struct Chunk {
    std::vector<unsigned char> fixed;  // width_ bytes per row
    std::vector<std::uint32_t> ends;   // Text: end of each row's bytes in `bytes`
    std::string bytes;
    std::vector<std::uint64_t> nulls;  // one bit per row; empty while the chunk has no null
  };

  Chunk& chunkForAppend();
  void finishChunkIfFull();
  void appendFixed(const void* p);

  Storage storage_;
  unsigned width_;
  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

}  // namespace dbclient
