// The link-record reader against arbitrary files: it must never read past the input, and whatever it
// accepts must be consistent (chunks inside the byte store, times in order) and play through the
// replay source to the last byte.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "link/link_record.h"
#include "link/link_replay_source.h"

using namespace telsoren::link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto record = std::make_shared<LinkRecord>();
    std::string error;
    if (!ParseLinkRecord({data, size}, *record, &error)) {
        if (error.empty() || !record->chunks.empty()) {
            std::abort();
        }
        return 0;
    }
    if (record->stopOffset > size || (record->complete && record->stopOffset != size)) {
        std::abort();
    }
    uint64_t lastTime = 0;
    for (const LinkRecordChunk& c : record->chunks) {
        if (c.offset + c.size > record->bytes.size() || c.timeUs < lastTime) {
            std::abort();
        }
        lastTime = c.timeUs;
    }

    // Written again, the accepted chunks read back the same.
    std::vector<uint8_t> entries;
    for (const LinkRecordChunk& c : record->chunks) {
        AppendLinkEntry(entries, c.timeUs, c.direction, {record->bytes.data() + c.offset, c.size});
    }
    std::vector<uint8_t> file = LinkRecordHeader();
    AppendLinkBlock(file, entries);
    LinkRecord again;
    if (!ParseLinkRecord(file, again, nullptr) || !again.complete || again.bytes != record->bytes ||
        again.chunks.size() != record->chunks.size()) {
        std::abort();
    }

    LinkReplaySource source(record);
    source.SetSpeed(ReplaySpeed::Fastest);
    std::vector<uint8_t> buffer(LinkReplaySource::kFastestBite);
    uint64_t played = 0;
    while (!source.Finished()) {
        const int waiting = source.BytesWaiting();
        const int n = source.Read(buffer.data(), waiting);
        if (n <= 0 || n != waiting) {
            std::abort();
        }
        played += uint64_t(n);
    }
    if (played != record->ReceivedBytes()) {
        std::abort();
    }

    // Stopping at each marker until it is taken plays the same bytes and gives every marker once.
    LinkReplaySource stopping(record);
    stopping.SetSpeed(ReplaySpeed::Fastest);
    stopping.SetStopAtMarkers(true);
    uint64_t replayed = 0;
    size_t markers = 0;
    for (;;) {
        const int waiting = stopping.BytesWaiting();
        replayed += uint64_t(stopping.Read(buffer.data(), waiting));
        size_t taken = 0;
        while (stopping.TakeDueMarker() != nullptr) {
            ++taken;
        }
        markers += taken;
        if (stopping.Finished() && taken == 0) {
            break;
        }
        if (waiting == 0 && taken == 0) {
            std::abort();
        }
    }
    if (replayed != played || markers != record->markers.size()) {
        std::abort();
    }
    return 0;
}
