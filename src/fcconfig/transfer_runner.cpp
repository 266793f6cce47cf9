/*
 * Runs each transfer body on its own thread and keeps every thread until it is joined. Start asks
 * the newest job to stop, joins the jobs whose done flag is set, then launches the new one. Each
 * job's StopGuard and done flag are shared with its thread, so both stay valid while the thread
 * runs, even after the job is erased from the vector.
 */
#include "fcconfig/transfer_runner.h"

#include <algorithm>

namespace telsoren::fcconfig {

TransferRunner::~TransferRunner()
{
    // Every guard is asked to stop before any join, so the threads wind down together instead of
    // one after another.
    for (Job& job : m_jobs) {
        job.guard->RequestStop();
    }
    for (Job& job : m_jobs) {
        job.thread.join();
    }
}

void TransferRunner::Start(std::function<void(StopGuard&)> body)
{
    Stop();
    JoinFinished();
    Job job{std::make_shared<StopGuard>(), std::make_shared<std::atomic<bool>>(false), {}};
    job.thread = std::thread([guard = job.guard, done = job.done, body = std::move(body)] {
        body(*guard);
        // done is set only after body returns, so JoinFinished can join the thread without
        // waiting.
        done->store(true);
    });
    m_jobs.push_back(std::move(job));
}

void TransferRunner::Stop()
{
    if (!m_jobs.empty()) {
        m_jobs.back().guard->RequestStop();
    }
}

bool TransferRunner::Running() const { return !m_jobs.empty() && !m_jobs.back().done->load(); }

bool TransferRunner::AnyThreadAlive() const
{
    return std::any_of(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return !job.done->load(); });
}

void TransferRunner::JoinFinished()
{
    // stable_partition moves the finished jobs to the end and keeps the live ones in start order.
    // Start then pushes the new job, which becomes back().
    const auto finished =
        std::stable_partition(m_jobs.begin(), m_jobs.end(), [](const Job& job) { return !job.done->load(); });
    for (auto it = finished; it != m_jobs.end(); ++it) {
        it->thread.join();
    }
    m_jobs.erase(finished, m_jobs.end());
}

}  // namespace telsoren::fcconfig
