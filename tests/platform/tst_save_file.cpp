#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <memory>

#include "../file_faults.h"
#include "platform/save_file.h"

using telsoren::platform::SaveFile;

namespace {

constexpr qint64 kStep = SaveFile::kWriteBehindStep;
constexpr qint64 kMiB = 1 << 20;

// Bytes that differ from their neighbours, so a piece written at the wrong offset or twice shows.
QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t v = 0x12345678;
    for (qint64 i = 0; i < size; ++i) {
        v = v * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(v >> 24);
    }
    return bytes;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool WriteInPieces(SaveFile& file, const QByteArray& bytes, qint64 piece)
{
    for (qint64 at = 0; at < bytes.size(); at += piece) {
        if (!file.Write(bytes.constData() + at, std::min(piece, bytes.size() - at))) {
            return false;
        }
    }
    return true;
}

}  // namespace

class tst_SaveFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("chart.tee"));
        QFile old(m_path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(m_old);
    }

    // Pieces of any size across the steps in which a large file goes to the disk: what is read back is
    // what was written, and it replaced the old file whole.
    void largeFileReadsBackIdentically_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("piece");
        QTest::addRow("empty") << qint64{0} << qint64{1};
        QTest::addRow("under one step") << kStep - 1 << qint64{65536};
        QTest::addRow("two steps in step-sized pieces") << 2 * kStep << kStep;
        QTest::addRow("odd pieces across three steps") << 3 * kStep + 12345 << qint64{1000003};
        QTest::addRow("one write of several steps") << 3 * kStep + 7 << 3 * kStep + 7;
    }
    void largeFileReadsBackIdentically()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, piece);
        const QByteArray bytes = Pattern(size);
        SaveFile file(m_path);
        QVERIFY(file.Open());
        QVERIFY2(WriteInPieces(file, bytes, piece), qPrintable(file.ErrorString()));
        QVERIFY2(file.Commit(), qPrintable(file.ErrorString()));
        QVERIFY(ReadFile(m_path) == bytes);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"chart.tee"});
    }

    // A large save does not leave the file in the page cache as it goes: only the last steps may still be
    // on their way to the disk.
    void largeFileLeavesThePageCacheBehind()
    {
#ifndef __linux__
        QSKIP("write-behind is Linux's");
#endif
        struct statfs fs {};
        QVERIFY(::statfs(QFile::encodeName(m_dir->path()).constData(), &fs) == 0);
        if (fs.f_type == 0x01021994) {
            QSKIP("tmpfs holds its files in the page cache");
        }
        const QByteArray bytes = Pattern(6 * kStep);
        SaveFile file(m_path);
        QVERIFY(file.Open());
        QVERIFY(WriteInPieces(file, bytes, kMiB));
        // The file being written has no name yet (O_TMPFILE); its descriptor leads to it.
        QString temporary;
        const QByteArray folder = QFile::encodeName(m_dir->path()) + '/';
        for (int fd = 0; fd < 1024 && temporary.isEmpty(); ++fd) {
            const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
            char target[4096];
            const ssize_t n = ::readlink(link.constData(), target, sizeof target);
            if (n > 0 && QByteArray(target, n).startsWith(folder) && !QByteArray(target, n).endsWith("/chart.tee")) {
                temporary = QString::fromLatin1(link);
            }
        }
        QVERIFY(!temporary.isEmpty());
        QFile written(temporary);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const size_t length = static_cast<size_t>(4 * kStep);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, written.handle(), 0);
        QVERIFY(map != MAP_FAILED);
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident(length / page);
        QVERIFY(::mincore(map, length, resident.data()) == 0);
        ::munmap(map, length);
        const auto cached = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
        QCOMPARE(cached, 0);

        QVERIFY2(file.Commit(), qPrintable(file.ErrorString()));
        QVERIFY(ReadFile(m_path) == bytes);
    }

    // The disk fills before the first step is on its way, or after several: the write says why, the old
    // file stays as it was and nothing is left beside it.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addRow("within the first step") << kMiB + 5;
        QTest::addRow("after three steps") << 3 * kStep + kMiB / 2;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(qint64, limit);
        SaveFile file(m_path);
        QVERIFY(file.Open());
        {
            telsoren::testing::FullDisk full(static_cast<rlim_t>(limit));
            QVERIFY(full.Ok());
            QVERIFY(!WriteInPieces(file, Pattern(5 * kStep), kMiB));
        }
        QVERIFY(!file.Commit());
        QVERIFY2(file.ErrorString() == QString::fromLocal8Bit(std::strerror(EFBIG)), qPrintable(file.ErrorString()));
        QCOMPARE(ReadFile(m_path), m_old);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"chart.tee"});
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    const QByteArray m_old = QByteArrayLiteral("the chart saved before");
};

QTEST_GUILESS_MAIN(tst_SaveFile)
#include "tst_save_file.moc"
