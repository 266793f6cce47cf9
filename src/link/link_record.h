#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A link record: every chunk received from the flight controller and every chunk written to it, with
// its time, in a file of our own. Little-endian throughout:
//   header  "TSLNKREC" (8 bytes), uint32 version, uint32 zero
//   blocks  uint32 "BLK1", uint32 payload size, uint32 CRC-32 of the payload, payload
//   payload records: uint64 microseconds since the start, uint8 type, uint32 size, bytes
// Types 0 and 1 are the chunk's direction; version 2 added type 2, a marker (uint8 kind, UTF-8 text),
// and from version 2 on a reader skips entries of a type it does not know (the block's CRC already
// catches damage). A version 1 reader refuses version 2 files whole rather than stopping at the first
// marker.
// A block is written whole and handed to the system at least every LinkRecorder::kFlushMs (a quarter
// second), so a program that is killed loses at most that much; a damaged block ends the record there
// while everything before it still plays.
namespace telsoren::link {

enum class LinkDirection : uint8_t {
    Received = 0,  ///< from the flight controller
    Sent = 1,      ///< to the flight controller
};

inline constexpr uint32_t kLinkRecordVersion = 2;
inline constexpr uint32_t kLinkRecordFirstVersion = 1;
inline constexpr uint8_t kLinkMarkerEntry = 2;
inline constexpr size_t kLinkRecordHeaderSize = 16;
inline constexpr size_t kLinkBlockHeaderSize = 12;
inline constexpr size_t kLinkRecordEntryHeaderSize = 13;
inline constexpr uint32_t kLinkBlockMaxPayload = 16u << 20;  ///< larger sizes are damage, not data

// The largest record file this machine is trusted to hold whole beside the rest of the program: half of
// its memory, or of the address space the process may use when that is less.
uint64_t LinkRecordMemoryLimit();

// One chunk of a record; its bytes live in LinkRecord::bytes.
struct LinkRecordChunk {
    uint64_t timeUs = 0;
    uint64_t offset = 0;
    uint32_t size = 0;
    LinkDirection direction = LinkDirection::Received;
};

// An event noted while recording (what the waveform shows as a marker).
struct LinkRecordMarker {
    uint64_t timeUs = 0;
    size_t chunkIndex = 0;  ///< chunks recorded before it
    uint8_t kind = 0;
    std::string text;  ///< UTF-8
};

// A record read back: every chunk up to the end or up to the first damage.
struct LinkRecord {
    std::vector<LinkRecordChunk> chunks;
    std::vector<LinkRecordMarker> markers;
    std::vector<uint8_t> bytes;
    bool complete = true;     ///< false when reading stopped at damage or a cut
    uint64_t stopOffset = 0;  ///< file offset where reading stopped (the file's size when complete)
    std::string problem;      ///< why it stopped early, for the user
    uint64_t DurationUs() const { return chunks.empty() ? 0 : chunks.back().timeUs; }
    uint64_t ReceivedBytes() const;
};

// Told the file offset read so far after each block; returning false cancels the read.
using LinkRecordProgress = std::function<bool(uint64_t offset)>;

// Reads a record through `read` (returns the bytes it placed, fewer only at the end). A file that is
// not a record gives false with `error`; damage after the header gives true with complete == false.
// `sizeHint`, the file's size where known, lets the bytes be kept in one allocation of at most that size
// instead of a growing one. Running out of memory or being cancelled gives false with `error` and an
// empty record.
bool ReadLinkRecord(const std::function<size_t(uint8_t*, size_t)>& read, LinkRecord& record, std::string* error,
                    const LinkRecordProgress& progress = {}, uint64_t sizeHint = 0);
// Reads the regular file at path; anything else (a pipe, a device) is refused without waiting on it. A
// file larger than `maxBytes` is refused before anything is read: a record is held in memory whole.
bool ReadLinkRecordFile(const std::string& path, LinkRecord& record, std::string* error,
                        const LinkRecordProgress& progress = {}, uint64_t maxBytes = LinkRecordMemoryLimit());
bool ParseLinkRecord(std::span<const uint8_t> file, LinkRecord& record, std::string* error);

// Appends the bytes of one block holding `entries` (already encoded records) to `out`.
void AppendLinkBlock(std::vector<uint8_t>& out, std::span<const uint8_t> entries);
// Appends one encoded record entry.
void AppendLinkEntry(std::vector<uint8_t>& entries, uint64_t timeUs, LinkDirection direction,
                     std::span<const uint8_t> bytes);
void AppendLinkMarkerEntry(std::vector<uint8_t>& entries, uint64_t timeUs, uint8_t kind, std::string_view text);
std::vector<uint8_t> LinkRecordHeader(uint32_t version = kLinkRecordVersion);

// Writes a record on a thread of its own. Append is cheap and may be called from any thread (the
// receive pass and the port's writer); the thread writes a block at least every flush interval.
// Start, Stop, StopAsync and WaitFinished belong to one controlling thread.
class LinkRecorder {
public:
    using Clock = std::function<uint64_t()>;  ///< microseconds, any origin
    // How a stopped recording ended: true when every write and the close succeeded, else the reason.
    using Finished = std::function<void(bool ok, const std::string& error)>;
    static constexpr int kFlushMs = 250;
    static constexpr size_t kBlockBytes = 256 * 1024;

    LinkRecorder();
    explicit LinkRecorder(Clock clock);
    // Waits for every recording still finishing.
    ~LinkRecorder();
    LinkRecorder(const LinkRecorder&) = delete;
    LinkRecorder& operator=(const LinkRecorder&) = delete;

    // Creates (or empties) the file and starts the writer. False with error when it cannot be created, and
    // for a symbolic link or anything but a regular file at the path, which is left as it is.
    bool Start(const std::string& path, std::string* error);
    // Ends the recording at once and returns: its writer puts what is pending on disk, closes the file and
    // then calls done on its own thread (at once, on this one, when the writer has already ended). A new
    // recording may start meanwhile. Does nothing when not started.
    void StopAsync(Finished done);
    // Stops and waits until the file is closed. False when any write failed during the recording.
    bool Stop(std::string* error = nullptr);
    // Waits for every recording still finishing (at exit).
    void WaitFinished();
    bool IsRecording() const { return m_recording.load(std::memory_order_acquire); }
    void Append(LinkDirection direction, std::span<const uint8_t> bytes);
    // Notes a marker between the chunks appended before and after it.
    void AppendMarker(uint8_t kind, std::string_view text);

    // A write failed (disk full, file gone): the writer stopped; what was written before stays.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    std::string Error() const;
    uint64_t BytesWritten() const { return m_written.load(std::memory_order_relaxed); }
    const std::string& Path() const { return m_path; }

    // Runs on the writer's thread before each write; a test holds the writer here as a slow disk would.
    // Set before Start.
    void SetWriteHook(std::function<void()> hook) { m_writeHook = std::move(hook); }

private:
    struct Writer;
    void Launch(std::FILE* file);
    std::shared_ptr<Writer> Detach(Finished done);
    void ReapFinished();
    void WriterLoop(Writer& writer);
    bool WriteBlock(Writer& writer, std::vector<uint8_t>& entries, std::vector<uint8_t>& scratch, int* error);

    Clock m_clock;
    uint64_t m_startUs = 0;
    std::string m_path;
    std::function<void()> m_writeHook;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<uint8_t> m_pending;                    ///< encoded entries not yet handed to the writer
    std::shared_ptr<Writer> m_current;                 ///< the recording under way; under m_mutex
    std::vector<std::shared_ptr<Writer>> m_finishing;  ///< stopped, not yet joined; controlling thread only
    std::string m_error;
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_written{0};
};

}  // namespace telsoren::link
