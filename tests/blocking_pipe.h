#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <chrono>
#include <future>
#include <thread>

namespace telsoren::testing {

// A named pipe where a file is expected: opening it to read waits until a writer comes. Should the code
// under test wait on it after all, the pipe is opened from the other end after a while, so that the test
// fails instead of hanging.
class BlockingPipe {
public:
    explicit BlockingPipe(QString path, std::chrono::seconds rescueAfter = std::chrono::seconds(20))
        : m_path(std::move(path)), m_valid(mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0)
    {
        m_rescue = std::thread([this, rescueAfter, until = m_released.get_future()] {
            if (until.wait_for(rescueAfter) != std::future_status::ready) {
                close(open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK));
            }
        });
    }
    ~BlockingPipe()
    {
        m_released.set_value();
        m_rescue.join();
    }
    BlockingPipe(const BlockingPipe&) = delete;
    BlockingPipe& operator=(const BlockingPipe&) = delete;

    bool IsValid() const { return m_valid; }
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    bool m_valid;
    std::promise<void> m_released;
    std::thread m_rescue;
};

}  // namespace telsoren::testing
