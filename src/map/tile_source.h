#pragma once

#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <memory>

#include "map/web_mercator.h"

class QNetworkReply;

namespace telsoren::map {

// Raster tiles from an address template such as "http://host/{z}/{x}/{y}.png", kept on disk under a
// cache folder (one sub-folder per template) and in memory. Disk reads and writes run on the pool, the
// downloads in the network manager; the user-interface thread only asks and is told.
// A server is not trusted with memory: a few downloads run at once, and a reply longer than the largest
// tile is aborted, so at most kMaxDownloads * kLargestTile bytes of replies are ever held.
class TileSource : public QObject {
    Q_OBJECT

public:
    // Twice an uncompressed 512 x 512 RGBA PNG (a high-density tile, the largest picture taken), so
    // every real tile fits and an endless reply is cut within a few megabytes.
    static constexpr qint64 kLargestTile = qint64{2} << 20;
    static constexpr int kLargestTileSide = 2 * kTileSize;
    // As many as the network manager opens to one host; the rest wait their turn.
    static constexpr int kMaxDownloads = 6;

    explicit TileSource(QString cacheFolder, QObject* parent = nullptr);
    // Waits for the cache writes already queued: a tile that was shown is on disk once the source is gone.
    ~TileSource() override;

    // An empty template means no tiles at all. Changing it forgets the tiles at hand and the failures and
    // drops the downloads under way. Only http and https addresses are taken (a file address would read
    // local files into the cache): false for any other, which leaves no tiles at all.
    bool SetTemplate(const QString& addressTemplate);
    const QString& Template() const { return m_template; }
    bool Configured() const { return !m_template.isEmpty(); }

    // The tile when it is at hand; otherwise null, and it is fetched (cache folder first, then the
    // network) unless that already failed. tileArrived follows when it comes.
    const QImage* Tile(TileKey key);
    // Failed tiles are asked for again (a new attempt to load the map).
    void ForgetFailures();

    QString AddressOf(TileKey key) const;
    QString CacheFileOf(TileKey key) const;

    int NetworkRequests() const { return m_networkRequests; }
    int DiskHits() const { return m_diskHits; }
    int Failures() const { return m_failureCount; }
    // Replies aborted because they grew past kLargestTile.
    int OversizedReplies() const { return m_oversizedCount; }
    // The most reply bytes held for one download so far.
    qint64 LargestReplyHeld() const { return m_largestHeld; }
    int DownloadsRunning() const { return static_cast<int>(m_downloads.size()); }
    int DownloadsWaiting() const { return static_cast<int>(m_waiting.size()); }

signals:
    void tileArrived();

private:
    static quint64 Id(TileKey key);
    void StartDownload(TileKey key);
    void StartWaitingDownloads();
    void DropDownloads();
    struct Download;
    // Moves what has arrived into the download's body; false, after aborting the reply, once it is past
    // kLargestTile (or says it will be).
    bool Take(QNetworkReply* reply, Download& download);
    void DiskReadDone(TileKey key, const QImage& image, quint64 generation);
    void Store(TileKey key, const QImage& image);

    QString m_cacheRoot;
    QString m_template;
    QString m_templateFolder;
    quint64 m_generation = 0;  ///< answers for an earlier template are dropped
    QHash<quint64, QImage> m_tiles;
    QSet<quint64> m_pending;
    QSet<quint64> m_failed;
    std::deque<TileKey> m_waiting;  ///< downloads beyond kMaxDownloads, oldest first
    QSet<QNetworkReply*> m_downloads;
    QNetworkAccessManager m_network;
    QThreadPool m_disk;
    std::atomic<bool> m_closing{false};  ///< queued disk reads are skipped, queued writes still run
    int m_networkRequests = 0;
    int m_diskHits = 0;
    int m_failureCount = 0;
    int m_oversizedCount = 0;
    qint64 m_largestHeld = 0;
};

}  // namespace telsoren::map
