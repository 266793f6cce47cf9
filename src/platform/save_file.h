#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

namespace telsoren::platform {

// Saves a file so that a failure leaves the old one whole and says why. Written beside it and renamed
// over it (QSaveFile), but every write goes straight to the file and is checked, and the bytes are on the
// disk before the rename: a buffered QSaveFile flushes a small file only inside commit(), and Qt 6.4's
// commit() then renames even when that flush failed, emptying the file on a full disk. A symbolic link
// or anything but a regular file at the path is refused and left as it is.
//
// A large file goes to the disk as it is written (Linux): a few MB at a time, each step waiting for the
// one before to be on the disk and dropping it from the page cache. Left to the kernel, hundreds of MB
// stay dirty until Commit and then leave in one burst, and the cache fills with a file nobody reads.
class SaveFile {
public:
    explicit SaveFile(const QString& path);
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    bool Open();
    bool Write(const char* data, qint64 size);
    // Puts the bytes on the disk and replaces the old file; on failure the old file stays.
    bool Commit();
    // Drops what was written; the old file stays. Also what happens to a file never committed.
    void Cancel();
    // Why the last step failed, for a log line.
    QString ErrorString() const { return m_error; }

    // How much may be written and not yet on the disk; the writer waits beyond it.
    static constexpr qint64 kWriteBehindStep = qint64{8} << 20;

private:
    bool Fail(int error);
    void WriteBehind();

    QString m_path;
    QSaveFile m_file;
    QString m_error;
    bool m_failed = false;
    qint64 m_written = 0;
    qint64 m_started = 0;  ///< written up to here and sent towards the disk
    qint64 m_flushed = 0;  ///< on the disk and out of the page cache up to here
};

// Open, Write and Commit in one; error (may be null) says why on failure.
bool SaveWholeFile(const QString& path, QByteArrayView bytes, QString* error);

}  // namespace telsoren::platform
