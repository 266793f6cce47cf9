#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "fcconfig/stop_guard.h"

namespace telsoren::fcconfig {

// The threads of one kind of transfer. Starting a transfer stops the one before it; stopped threads end
// at their next step and are joined later, at the next start or when the runner goes.
class TransferRunner {
public:
    TransferRunner() = default;
    TransferRunner(const TransferRunner&) = delete;
    TransferRunner& operator=(const TransferRunner&) = delete;
    ~TransferRunner();

    // Stops the current transfer and runs body on a new thread.
    void Start(std::function<void(StopGuard&)> body);
    void Stop();
    // True while the newest transfer's thread has not ended.
    bool Running() const;
    // True while any thread, superseded ones included, has not ended.
    bool AnyThreadAlive() const;

private:
    struct Job {
        std::shared_ptr<StopGuard> guard;
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    void JoinFinished();

    std::vector<Job> m_jobs;
};

}  // namespace telsoren::fcconfig
