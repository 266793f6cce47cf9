#include "views/csv/csv_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/regular_file.h"

namespace telsoren::views {

namespace {

class CsvFile : public CsvOutput {
public:
    explicit CsvFile(const QString& path) : m_file(path) {}

    bool Open()
    {
        if (m_file.exists()) {
            QFile::remove(m_file.fileName());
        }
        // Unbuffered: a write reaches the operating system at once, so a killed program loses nothing
        // that was handed over.
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }

    bool Write(std::string_view bytes) override
    {
#ifdef Q_OS_WIN
        const auto size = static_cast<qint64>(bytes.size());
        return m_file.write(bytes.data(), size) == size;
#else
        // Straight to the descriptor: a short write (a disk that fills up mid-batch) sets no Qt error, so
        // the errno of the write that failed is the only one that can say why.
        const int error = platform::WriteAll(m_file.handle(), bytes.data(), bytes.size());
        if (error != 0) {
            m_osError = QString::fromLocal8Bit(std::strerror(error));
        }
        return error == 0;
#endif
    }

    bool Sync() override
    {
        if (!m_file.flush()) {
            return false;
        }
#ifdef Q_OS_WIN
        const bool synced = _commit(m_file.handle()) == 0;
#else
        // A device or pipe that cannot be synced has nothing to lose.
        const bool synced = ::fsync(m_file.handle()) == 0 || errno == EINVAL;
#endif
        if (!synced) {
            m_osError = QString::fromLocal8Bit(std::strerror(errno));
        }
        return synced;
    }

    bool Close() override
    {
        m_file.close();
        return m_file.error() == QFileDevice::NoError;
    }

    std::string ErrorText() const override { return ErrorString().toStdString(); }

    QString ErrorString() const { return m_osError.isEmpty() ? m_file.errorString() : m_osError; }

private:
    QFile m_file;
    QString m_osError;
};

}  // namespace

std::unique_ptr<CsvOutput> CreateCsvFile(const QString& path, QString* error)
{
    auto file = std::make_unique<CsvFile>(path);
    if (!file->Open()) {
        if (error != nullptr) {
            *error = file->ErrorString();
        }
        return nullptr;
    }
    return file;
}

}  // namespace telsoren::views
