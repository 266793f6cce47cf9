#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Writes a CSV log as it grows: the user-interface thread hands over finished lines, a thread of the
// writer's own puts them on disk in batches. A run that ends without Finish() (a crash, a killed program,
// a power cut) loses at most the last second of rows.
namespace telsoren::views {

// The log's file, opened for one run. Used from the writer's thread only.
class CsvOutput {
public:
    virtual ~CsvOutput() = default;
    // Hands bytes to the operating system; false on failure.
    virtual bool Write(std::string_view bytes) = 0;
    // Asks the operating system to put what it holds on the disk.
    virtual bool Sync() = 0;
    virtual bool Close() = 0;
    // The reason of the last failure, UTF-8.
    virtual std::string ErrorText() const = 0;
};

class CsvWriter {
public:
    // Lines handed over are written at least this often...
    static constexpr std::chrono::milliseconds kBatchPeriod{200};
    // ...and pushed to the disk at least this often.
    static constexpr std::chrono::milliseconds kSyncPeriod{1000};
    // A backlog this large wakes the writer before its period ends.
    static constexpr size_t kWakeBytes = 1 << 20;

    // onError runs once, on the writer's thread, with the reason of the first failed write, sync or
    // close; lines handed over after that are dropped.
    CsvWriter(std::unique_ptr<CsvOutput> output, std::function<void(const std::string&)> onError);
    // Finishes the file if Finish() was not called, and waits for the writer's thread.
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // Appends line and "\r\n". Bytes are taken as they are (the caller encodes them). Never waits on I/O.
    void AppendLine(std::string_view line);
    // Appends the closing empty line and lets the writer write the rest and close the file; returns at
    // once. Lines appended afterwards are dropped.
    void Finish();
    // Waits until the writer's thread has ended (after Finish() or a failure).
    void Join();
    // The file is closed and the thread has nothing left to do: Join() returns at once.
    bool Ended() const { return m_ended.load(std::memory_order_acquire); }

    bool Failed() const { return m_failed.load(); }
    // Bytes handed to the operating system so far.
    uint64_t BytesWritten() const { return m_written.load(); }

private:
    void Run();
    bool Report(bool ok);

    std::unique_ptr<CsvOutput> m_output;
    std::function<void(const std::string&)> m_onError;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_pending;  // guarded by m_mutex
    bool m_finishing = false;
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_written{0};
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

}  // namespace telsoren::views
