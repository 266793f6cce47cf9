/*
 * Writes and reads link recordings. A file starts with a header holding a magic, a version and a
 * zero word. Blocks follow, each with a magic word, a payload size, a CRC-32 and a run of
 * timestamped entries: bytes sent, bytes received, or markers. ReadLinkRecord rebuilds a
 * LinkRecord from any read callback, block by block; it keeps everything before the first damaged
 * block and marks the record incomplete. ReadLinkRecordFile and ParseLinkRecord supply that
 * callback from a file or a buffer. LinkRecorder gathers entries under a mutex and hands them to
 * one writer thread per recording. That thread writes them as blocks and closes the file itself,
 * so stopping need not wait for the disk.
 */
#include "link/link_record.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/crc32.h"
#include "platform/memory_size.h"
#include "platform/regular_file.h"

namespace telsoren::link {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'L', 'N', 'K', 'R', 'E', 'C'};
constexpr uint32_t kBlockMagic = 0x314B4C42;  // "BLK1"

// Values are stored little-endian, low byte first, which is how Get32 and Get64 read them back.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
}

void Put64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int k = 0; k < 8; ++k) {
        out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

uint64_t SteadyMicroseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Parses one block's payload into record; false (record untouched) when the entries do not fit it.
bool ParseEntries(std::span<const uint8_t> payload, LinkRecord& record, uint32_t version)
{
    // The sizes from before this block are kept, so a block that fails part way is rolled back
    // whole and adds nothing.
    const size_t chunksBefore = record.chunks.size();
    const size_t markersBefore = record.markers.size();
    const size_t bytesBefore = record.bytes.size();
    size_t at = 0;
    // lastTime starts from the last chunk of the earlier blocks, so the check that times never go
    // back spans block borders.
    uint64_t lastTime = record.chunks.empty() ? 0 : record.chunks.back().timeUs;
    while (at < payload.size()) {
        // Leftover bytes too short for an entry header end the loop. Since at is then short of the
        // end, the block is rejected.
        if (payload.size() - at < kLinkRecordEntryHeaderSize) {
            break;
        }
        const uint8_t* p = payload.data() + at;
        const uint64_t time = Get64(p);
        const uint8_t direction = p[8];
        // An entry is laid out as an 8-byte time, one direction byte, a 4-byte size, then that
        // many bytes.
        const uint32_t size = Get32(p + 9);
        at += kLinkRecordEntryHeaderSize;
        // Times never go back within a record; in a version 1 record a type we do not know is damage too.
        if ((direction > 1 && version == kLinkRecordFirstVersion) || size > payload.size() - at || time < lastTime) {
            break;
        }
        // A marker's first byte is its kind and the rest is its text. chunkIndex ties it to the
        // number of chunks read so far. A marker of size zero is passed over without an entry.
        if (direction == kLinkMarkerEntry && size >= 1) {
            const auto* text = reinterpret_cast<const char*>(payload.data() + at + 1);
            record.markers.push_back({.timeUs = time,
                                      .chunkIndex = record.chunks.size(),
                                      .kind = payload[at],
                                      .text = std::string(text, size - 1)});
        }
        // Every direction above 1 is skipped by its size: markers, and in versions after the
        // first, types this reader does not know.
        if (direction > 1) {
            at += size;
            lastTime = time;
            if (at == payload.size()) {
                return true;
            }
            continue;
        }
        // All chunk bytes go into one shared buffer, and offset says where each chunk's bytes
        // begin in it.
        record.chunks.push_back({.timeUs = time,
                                 .offset = record.bytes.size(),
                                 .size = size,
                                 .direction = static_cast<LinkDirection>(direction)});
        record.bytes.insert(record.bytes.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                            payload.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        lastTime = time;
        if (at == payload.size()) {
            return true;
        }
    }
    if (at == payload.size()) {
        return true;
    }
    // Failure undoes everything this block added, so the record ends cleanly at the previous
    // block.
    record.chunks.resize(chunksBefore);
    record.markers.resize(markersBefore);
    record.bytes.resize(bytesBefore);
    return false;
}

}  // namespace

uint64_t LinkRecord::ReceivedBytes() const
{
    // Only received chunks are counted; sent chunks and markers add nothing.
    uint64_t total = 0;
    for (const LinkRecordChunk& c : chunks) {
        if (c.direction == LinkDirection::Received) {
            total += c.size;
        }
    }
    return total;
}

std::vector<uint8_t> LinkRecordHeader(uint32_t version)
{
    // The header is the magic, then the version, then a zero word.
    std::vector<uint8_t> header(kMagic, kMagic + sizeof kMagic);
    Put32(header, version);
    Put32(header, 0);
    return header;
}

void AppendLinkEntry(std::vector<uint8_t>& entries, uint64_t timeUs, LinkDirection direction,
                     std::span<const uint8_t> bytes)
{
    Put64(entries, timeUs);
    entries.push_back(static_cast<uint8_t>(direction));
    Put32(entries, static_cast<uint32_t>(bytes.size()));
    entries.insert(entries.end(), bytes.begin(), bytes.end());
}

void AppendLinkMarkerEntry(std::vector<uint8_t>& entries, uint64_t timeUs, uint8_t kind, std::string_view text)
{
    Put64(entries, timeUs);
    entries.push_back(kLinkMarkerEntry);
    // The size counts the kind byte too, so a marker with empty text still has size 1 and is read
    // back by ParseEntries.
    Put32(entries, static_cast<uint32_t>(text.size() + 1));
    entries.push_back(kind);
    entries.insert(entries.end(), text.begin(), text.end());
}

void AppendLinkBlock(std::vector<uint8_t>& out, std::span<const uint8_t> entries)
{
    // The block header holds the magic, the payload size and the CRC-32 of the payload, each as a
    // little-endian 32-bit word.
    Put32(out, kBlockMagic);
    Put32(out, static_cast<uint32_t>(entries.size()));
    Put32(out, platform::Crc32(entries));
    out.insert(out.end(), entries.begin(), entries.end());
}

// A record may use at most half of the memory the platform reports as usable.
uint64_t LinkRecordMemoryLimit() { return platform::UsableMemoryBytes() / 2; }

bool ReadLinkRecord(const std::function<size_t(uint8_t*, size_t)>& read, LinkRecord& record, std::string* error,
                    const LinkRecordProgress& progress, uint64_t sizeHint)
{
    // The record is reset first, so a failed read never leaves earlier contents in it.
    record = LinkRecord();
    uint8_t header[kLinkRecordHeaderSize];
    // A short read or a wrong magic rejects the whole input before any block is read.
    if (read(header, sizeof header) != sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        if (error != nullptr) {
            *error = "不是链路记录文件";
        }
        return false;
    }
    const uint32_t version = Get32(header + 8);
    // A version outside the range this reader knows fails at once, with the version number in the
    // message.
    if (version < kLinkRecordFirstVersion || version > kLinkRecordVersion) {
        if (error != nullptr) {
            *error = "链路记录的版本 " + std::to_string(Get32(header + 8)) + " 无法读取";
        }
        return false;
    }
    uint64_t offset = kLinkRecordHeaderSize;
    // stop keeps what was read so far, marks it incomplete, and records where and why it ended. It
    // returns true, so a damaged file still yields the record before the damage.
    const auto stop = [&](const std::string& why) {
        record.complete = false;
        record.stopOffset = offset;
        record.problem = why + "（文件第 " + std::to_string(offset) + " 字节）";
        return true;
    };
    // fail clears the partial record and returns false. It is used for a cancelled read and for a
    // lack of memory.
    const auto fail = [&](const std::string& why) {
        record = LinkRecord();
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    try {
        // The played bytes are fewer than the file's: held in one allocation, a record costs about its size
        // instead of the twice that a growing vector passes through.
        if (sizeHint > kLinkRecordHeaderSize) {
            record.bytes.reserve(static_cast<size_t>(sizeHint - kLinkRecordHeaderSize));
        }
        std::vector<uint8_t> payload;
        for (;;) {
            uint8_t block[kLinkBlockHeaderSize];
            const size_t got = read(block, sizeof block);
            // Input that ends exactly at a block border is a complete record.
            if (got == 0) {
                record.stopOffset = offset;
                return true;
            }
            if (got != sizeof block) {
                return stop("记录在块头处中断");
            }
            const uint32_t size = Get32(block + 4);
            // The size cap is checked before payload is resized, so a damaged size word cannot ask
            // for a huge allocation.
            if (Get32(block) != kBlockMagic || size > kLinkBlockMaxPayload) {
                return stop("记录块已损坏");
            }
            payload.resize(size);
            if (read(payload.data(), size) != size) {
                return stop("记录在块中中断");
            }
            // The CRC is checked before any entry is parsed, so a damaged block adds nothing to
            // the record.
            if (platform::Crc32(payload) != Get32(block + 8)) {
                return stop("记录块校验错误");
            }
            if (!ParseEntries(payload, record, version)) {
                return stop("记录块内容无效");
            }
            // offset moves only past accepted blocks, so stopOffset and the problem text point at
            // the start of the first block that was not accepted.
            offset += kLinkBlockHeaderSize + size;
            // progress receives the file offset reached so far. If it returns false, the read is
            // cancelled and the record is cleared.
            if (progress && !progress(offset)) {
                return fail("读取已取消");
            }
        }
    } catch (const std::bad_alloc&) {
        // Both the reserve and the growth of the record's vectors can throw. Either way the
        // failure is reported as a lack of memory and the record is cleared.
        return fail("内存不足，无法读取这份记录");
    } catch (const std::length_error&) {
        return fail("内存不足，无法读取这份记录");
    }
}

bool ReadLinkRecordFile(const std::string& path, LinkRecord& record, std::string* error,
                        const LinkRecordProgress& progress, uint64_t maxBytes)
{
    record = LinkRecord();
    const auto refuse = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // Opened without waiting, so that a pipe in the record's place is refused instead of waited on.
    std::string why;
    const int fd = platform::OpenRegularFileForReading(path, &why);
    if (fd < 0) {
        // An EINVAL from the opener is taken as a path that is not a regular file, and any other
        // failure shows its errno text.
        return refuse(errno == EINVAL ? path + " 不是普通文件（可能是管道或设备），不能回放"
                                      : "无法打开 " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return refuse("无法打开 " + path + ": " + std::strerror(saved));
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // Files larger than maxBytes are refused before any reading. The message rounds the size up to
    // whole MiB, so 1.5 MiB shows as 2.
    if (size > maxBytes) {
        ::close(fd);
        constexpr uint64_t kMiB = 1 << 20;
        return refuse("记录太大（" + std::to_string((size + kMiB - 1) / kMiB) + " MB），本机最多回放 " +
                      std::to_string(maxBytes / kMiB) + " MB 的记录");
    }
    // On success fdopen takes over fd and fclose later closes it; fd is closed by hand only when
    // fdopen fails.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return refuse("无法打开 " + path + ": " + std::strerror(errno));
    }
    // The file size is passed as the size hint, so the record's byte buffer is reserved once.
    const bool ok = ReadLinkRecord([file](uint8_t* dest, size_t n) { return std::fread(dest, 1, n, file); }, record,
                                   error, progress, size);
    std::fclose(file);
    return ok;
}

bool ParseLinkRecord(std::span<const uint8_t> file, LinkRecord& record, std::string* error)
{
    size_t at = 0;
    return ReadLinkRecord(
        [&](uint8_t* dest, size_t n) {
            // At the end of the buffer the callback returns fewer bytes than asked, and zero after
            // that. ReadLinkRecord reads these as a short read or as the end.
            const size_t take = std::min(n, file.size() - at);
            if (take > 0) {
                std::memcpy(dest, file.data() + at, take);
            }
            at += take;
            return take;
        },
        record, error);
}

// One recording's file and the thread that writes it. It outlives the recording until its file is closed,
// so stopping never waits for the disk and the next recording may start meanwhile.
struct LinkRecorder::Writer {
    std::FILE* file = nullptr;
    std::string path;
    // The hook is copied from the recorder at launch and called before each write to the file.
    std::function<void()> hook;
    std::thread thread;
    // Under the recorder's mutex.
    bool stopping = false;
    std::vector<uint8_t> tail;  ///< what was pending when the recording stopped
    bool ended = false;         ///< the file is closed; ok and error hold the outcome
    bool ok = true;
    std::string error;
    // The thread calls done once, after closing, unless Detach found the writer already ended and
    // called done itself.
    Finished done;
    // Set as the thread's last act: joining it then does not wait.
    std::atomic<bool> exited{false};
};

// The default clock is steady_clock in microseconds, so entry times do not jump when the wall
// clock is changed.
LinkRecorder::LinkRecorder() : LinkRecorder(SteadyMicroseconds) {}

LinkRecorder::LinkRecorder(Clock clock) : m_clock(std::move(clock)) {}

LinkRecorder::~LinkRecorder()
{
    // Stop joins the current writer, then WaitFinished joins those that StopAsync left closing, so
    // no writer thread outlives the recorder.
    Stop();
    WaitFinished();
}

bool LinkRecorder::Start(const std::string& path, std::string* error)
{
    // A recording in progress is stopped and its thread joined before the new file is opened.
    Stop();
    // Never through a link planted at the name, and never blocked by a FIFO there.
    std::string why;
    const int fd = platform::OpenRegularFileForWriting(path, &why);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (file == nullptr) {
        if (fd >= 0) {
            // The opener already filled why when fd is negative; only an fdopen failure needs a
            // message of its own.
            why = "无法创建 " + path + ": " + std::strerror(errno);
            ::close(fd);
        }
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    const std::vector<uint8_t> header = LinkRecordHeader();
    // The header is flushed at once, so a failing disk shows up here rather than later in the
    // writer thread.
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0) {
        const int failure = errno;
        if (error != nullptr) {
            *error = "无法写入 " + path + ": " + std::strerror(failure);
        }
        // Not even a header: nothing that could be played, so nothing is left.
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    }
    m_path = path;
    // Entry times are offsets from this moment, so a record starts near zero.
    m_startUs = m_clock();
    // m_written counts the bytes on disk, header included, and the writer thread adds each block
    // to it.
    m_written = header.size();
    Launch(file);
    return true;
}

void LinkRecorder::Launch(std::FILE* file)
{
    auto writer = std::make_shared<Writer>();
    writer->file = file;
    writer->path = m_path;
    writer->hook = m_writeHook;
    {
        std::lock_guard lock(m_mutex);
        // The pending entries, the error and the failed flag are reset under the mutex before
        // m_recording turns on, so Append never adds to a previous recording's leftovers.
        m_pending.clear();
        m_error.clear();
        m_failed = false;
        m_current = writer;
        m_recording.store(true, std::memory_order_release);
    }
    // The thread gets a raw pointer. The shared_ptr held in m_current, in Stop's local variable or
    // in m_finishing keeps the Writer alive until the thread is joined.
    writer->thread = std::thread([this, w = writer.get()] { WriterLoop(*w); });
}

std::shared_ptr<LinkRecorder::Writer> LinkRecorder::Detach(Finished done)
{
    std::shared_ptr<Writer> writer;
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        // m_current is taken and m_recording cleared under the same lock, so any Append after this
        // finds no current writer.
        writer = std::move(m_current);
        m_recording.store(false, std::memory_order_release);
        if (!writer) {
            return nullptr;
        }
        writer->stopping = true;
        // The pending entries become the writer's tail, its final block, and m_pending is left
        // empty for the next recording.
        writer->tail.swap(m_pending);
        m_pending.clear();
        ended = writer->ended;
        // If the thread has already ended, as after a write failure, done is not stored; it is
        // called below, outside the lock.
        if (!ended) {
            writer->done = std::move(done);
        }
    }
    // The notification ends the thread's wait at once instead of at the flush interval.
    m_wake.notify_all();
    if (ended && done) {
        done(writer->ok, writer->error);
    }
    return writer;
}

void LinkRecorder::StopAsync(Finished done)
{
    // Writers that have already exited are joined first, so m_finishing holds only writers still
    // closing.
    ReapFinished();
    if (std::shared_ptr<Writer> writer = Detach(std::move(done))) {
        m_finishing.push_back(std::move(writer));
    }
}

bool LinkRecorder::Stop(std::string* error)
{
    // With no callback, Stop joins the thread, so it returns only after the tail is written and
    // the file is closed.
    const std::shared_ptr<Writer> writer = Detach({});
    if (!writer) {
        return true;
    }
    writer->thread.join();
    if (!writer->ok && error != nullptr) {
        *error = writer->error;
    }
    return writer->ok;
}

void LinkRecorder::ReapFinished()
{
    std::erase_if(m_finishing, [](const std::shared_ptr<Writer>& writer) {
        // Only writers that have set exited are joined here, so these joins return at once.
        if (!writer->exited.load(std::memory_order_acquire)) {
            return false;
        }
        writer->thread.join();
        return true;
    });
}

void LinkRecorder::WaitFinished()
{
    for (const std::shared_ptr<Writer>& writer : m_finishing) {
        writer->thread.join();
    }
    m_finishing.clear();
}

void LinkRecorder::Append(LinkDirection direction, std::span<const uint8_t> bytes)
{
    // The atomic flag is checked first, so Append takes no lock while nothing is recording.
    if (bytes.empty() || !m_recording.load(std::memory_order_acquire)) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_current || m_current->stopping) {
            return;
        }
        // The time is taken once, so all pieces of a split chunk share one timestamp.
        const uint64_t time = m_clock() - m_startUs;
        // Large chunks are split so that no block outgrows what a reader accepts.
        for (size_t at = 0; at < bytes.size(); at += kBlockBytes) {
            // A chunk of two and a half times kBlockBytes becomes three entries, the last one half
            // as big.
            AppendLinkEntry(m_pending, time, direction, bytes.subspan(at, std::min(kBlockBytes, bytes.size() - at)));
        }
        // A full block's worth wakes the writer early; smaller amounts wait for the flush
        // interval.
        wake = m_pending.size() >= kBlockBytes;
    }
    if (wake) {
        m_wake.notify_all();
    }
}

void LinkRecorder::AppendMarker(uint8_t kind, std::string_view text)
{
    if (!m_recording.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (!m_current || m_current->stopping) {
        return;
    }
    // Markers never wake the writer; they go out with the next flush.
    AppendLinkMarkerEntry(m_pending, m_clock() - m_startUs, kind, text);
}

std::string LinkRecorder::Error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void LinkRecorder::WriterLoop(Writer& w)
{
    std::vector<uint8_t> entries;
    std::vector<uint8_t> scratch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A stopped writer takes only its tail: what is pending now belongs to the next recording.
        m_wake.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                        [this, &w] { return w.stopping || m_pending.size() >= kBlockBytes; });
        const bool last = w.stopping;
        entries.clear();
        // entries is cleared and then swapped, so the source is left empty and the two buffers
        // trade capacity for reuse.
        entries.swap(last ? w.tail : m_pending);
        // The write to the file happens without the lock, so Append and AppendMarker are never
        // held up by the disk.
        lock.unlock();
        int writeErrno = 0;
        bool ok = true;
        size_t wrote = 0;
        if (!entries.empty()) {
            ok = WriteBlock(w, entries, scratch, &writeErrno);
            wrote = scratch.size();
        }
        lock.lock();
        if (!ok) {
            w.ok = false;
            w.error = "链路记录写入失败: " + w.path + ": " + std::strerror(writeErrno);
            // The shared error and flags change only if this writer is still current. A detached
            // writer keeps its failure to itself and reports it through done or Stop.
            if (m_current.get() == &w) {
                m_error = w.error;
                m_failed.store(true, std::memory_order_release);
                m_recording.store(false, std::memory_order_release);
                m_pending.clear();
            }
            // After a failed write the loop ends, and the file is closed without further writes.
            break;
        }
        if (m_current.get() == &w) {
            // wrote is the size of scratch, so the count includes the block headers as well as the
            // entries.
            m_written.fetch_add(wrote, std::memory_order_relaxed);
        }
        if (last) {
            break;
        }
    }
    lock.unlock();
    // The file is closed outside the lock, so a slow close does not hold up the recorder.
    const bool closed = std::fclose(w.file) == 0;
    w.file = nullptr;
    Finished done;
    bool ok = false;
    std::string error;
    lock.lock();
    // A failed close is reported only when no write failed first, so the first error stands.
    if (!closed && w.ok) {
        w.ok = false;
        w.error = "无法关闭 " + w.path;
    }
    w.ended = true;
    // done is taken under the lock. Detach either stored it before this point or sees ended and
    // calls done itself, so it is called exactly once.
    done = std::move(w.done);
    ok = w.ok;
    error = w.error;
    lock.unlock();
    if (done) {
        done(ok, error);
    }
    // exited is the thread's last write, so ReapFinished joins only threads that have nothing left
    // to do.
    w.exited.store(true, std::memory_order_release);
}

bool LinkRecorder::WriteBlock(Writer& w, std::vector<uint8_t>& entries, std::vector<uint8_t>& scratch, int* error)
{
    // A writer that fell behind gets many entries at once: cut them into blocks at entry boundaries.
    scratch.clear();
    size_t from = 0;
    size_t at = 0;
    while (at < entries.size()) {
        // Each entry's size is read from its header at offset 9, just after the time and the
        // direction byte.
        const size_t size = kLinkRecordEntryHeaderSize + Get32(entries.data() + at + 9);
        // A new block starts before any entry that would push the current one past four
        // kBlockBytes. The at > from test lets a single entry always open a block, however large
        // it is.
        if (at > from && at + size - from > 4 * kBlockBytes) {
            AppendLinkBlock(scratch, std::span(entries).subspan(from, at - from));
            from = at;
        }
        at += size;
    }
    // The remaining entries, at least one since entries is not empty, form the last block.
    AppendLinkBlock(scratch, std::span(entries).subspan(from, at - from));
    if (w.hook) {
        w.hook();
    }
    if (std::fwrite(scratch.data(), 1, scratch.size(), w.file) != scratch.size() || std::fflush(w.file) != 0) {
        // errno is taken at once: the caller's mutex may call into the system before it reads it.
        *error = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace telsoren::link
