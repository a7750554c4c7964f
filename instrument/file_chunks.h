// The one send loop of both transfer workers (the "mmem:data" block and the FTP
// upload): a local file read in chunks, each chunk sent whole before the next is
// read, exactly as many bytes as were measured before the transfer began.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/socket.h"

// Bytes a transfer worker reads and sends at a time.
inline constexpr std::size_t kFileChunkSize = 32768;

// How often a channel's wait for its transfer worker (a block, an FTP upload)
// repaints the window when it waits on the user-interface thread.
inline constexpr int kChannelRepaintPeriodMs = 300;

enum class ChunkSendResult {
  kSent,        // every byte of the measured size went out, and the file ended there
  kReadFailed,  // a read failed, or the file no longer has the measured size
  kSendFailed,  // a send failed (the thread's last socket error says why)
  kCancelled,   // `cancel` was set before a chunk was read
};

// Sends `size` bytes of the open `file` on `socket`. A file that has changed since
// it was measured is a read failure at the first chunk that shows it: one that
// would carry the bytes sent past `size` (the chunk is not sent: the receiver was
// promised `size` bytes and takes whatever follows them for something else), or a
// short read that leaves them below it. One buffer serves the whole file.
ChunkSendResult SendFileChunks(platform::InputFile& file, std::uint64_t size,
                               platform::Socket& socket,
                               const std::atomic<bool>* cancel = nullptr);
