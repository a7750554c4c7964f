/*
 * Sends a measured file in fixed-size chunks through one buffer, stopping on cancel, a read or
 * send failure, or a size mismatch.
 */
#include "instrument/file_chunks.h"

#include <memory>

ChunkSendResult SendFileChunks(platform::InputFile& file, std::uint64_t size,
                               platform::Socket& socket, const std::atomic<bool>* cancel) {
  auto buffer = std::make_unique<char[]>(kFileChunkSize);
  std::uint64_t total = 0;
  for (;;) {
    if (cancel && cancel->load()) return ChunkSendResult::kCancelled;
    const long got = file.Read(buffer.get(), kFileChunkSize);
    if (got < 0) return ChunkSendResult::kReadFailed;
    const auto count = static_cast<std::uint64_t>(got);
    if (total + count > size) return ChunkSendResult::kReadFailed;
    // A chunk shorter than the buffer ends the file: size 40000 reads 32768, then 7232, which must
    // bring the total to exactly 40000.
    const bool last = count < kFileChunkSize;
    if (last && total + count != size) return ChunkSendResult::kReadFailed;
    total += count;
    if (count > 0 && !socket.SendAll(buffer.get(), static_cast<std::size_t>(count)))
      return ChunkSendResult::kSendFailed;
    if (last) return ChunkSendResult::kSent;
  }
}
