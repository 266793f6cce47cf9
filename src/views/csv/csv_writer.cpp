/*
 * Moves CSV lines from the caller's thread to a writer thread through one mutex-guarded string.
 * AppendLine and Finish only add to m_pending or set m_finishing under the lock; Run swaps the
 * whole backlog out and writes it with the lock released, so a slow disk never holds the caller
 * up. The thread ends after one last write, sync and close, once it sees finishing or any output
 * call fails, and Ended() then turns true.
 */
#include "views/csv/csv_writer.h"

namespace telsoren::views {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

CsvWriter::CsvWriter(std::unique_ptr<CsvOutput> output, std::function<void(const std::string&)> onError)
    : m_output(std::move(output)), m_onError(std::move(onError))
{
    // m_thread is the last member, so every member Run uses is built before the thread starts.
    m_thread = std::thread([this] { Run(); });
}

CsvWriter::~CsvWriter()
{
    Finish();
    Join();
}

void CsvWriter::AppendLine(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    if (m_finishing || m_failed.load(std::memory_order_relaxed)) {
        return;
    }
    m_pending.append(line);
    m_pending.append(kLineEnd);
    // The writer wakes by its period; waking it for every row would cost the caller a system call.
    if (m_pending.size() >= kWakeBytes) {
        m_wake.notify_one();
    }
}

void CsvWriter::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing) {
            return;
        }
        if (!m_failed.load()) {
            // The closing empty line is added only to a healthy file; a failed one is closed as it
            // stands.
            m_pending.append(kLineEnd);
        }
        m_finishing = true;
    }
    m_wake.notify_one();
}

void CsvWriter::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CsvWriter::Report(bool ok)
{
    // exchange makes the first failure the only one reported, even when write, sync and close all
    // fail.
    if (!ok && !m_failed.exchange(true)) {
        if (m_onError) {
            m_onError(m_output->ErrorText());
        }
    }
    return ok;
}

void CsvWriter::Run()
{
    using Clock = std::chrono::steady_clock;
    std::string batch;
    Clock::time_point nextSync = Clock::now() + kSyncPeriod;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The writer wakes at least every kBatchPeriod, even with nothing queued, so the sync
        // period is checked without new lines.
        m_wake.wait_for(lock, kBatchPeriod, [this] { return m_finishing || m_pending.size() >= kWakeBytes; });
        // Swapping hands the backlog over without copying and gives m_pending the cleared buffer
        // of the last batch for reuse.
        batch.swap(m_pending);
        // Read under the same lock as the swap, so every line appended before Finish is in this
        // last batch.
        const bool finishing = m_finishing;
        lock.unlock();

        bool ok = true;
        if (!batch.empty()) {
            ok = Report(m_output->Write(batch));
            if (ok) {
                m_written.fetch_add(batch.size());
            }
            batch.clear();
        }
        const Clock::time_point now = Clock::now();
        // A finishing run always syncs before closing, whatever the sync period.
        if (ok && (finishing || now >= nextSync)) {
            ok = Report(m_output->Sync());
            nextSync = now + kSyncPeriod;
        }
        if (finishing || !ok) {
            // After a failure the file is closed as it is; its reason was already reported.
            const bool closed = m_output->Close();
            if (ok) {
                Report(closed);
            }
            lock.lock();
            m_pending.clear();
            m_pending.shrink_to_fit();
            // Set again for a failed run, so that any later AppendLine or Finish returns at once.
            m_finishing = true;
            m_ended.store(true, std::memory_order_release);
            return;
        }
        lock.lock();
    }
}

}  // namespace telsoren::views
