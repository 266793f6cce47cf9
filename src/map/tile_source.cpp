/*
 * Fetches map tiles by key, looking first in an in-memory hash, then in a per-template cache
 * folder read on a two-thread pool, then over HTTP(S) through the network manager. Tile() marks a
 * key pending and queues a disk read, and DiskReadDone, run back on the object's thread, either
 * stores the picture or starts a download, which waits in a queue once kMaxDownloads are running.
 * Downloaded bytes are written back to the cache folder and the decoded picture goes into memory.
 * A generation counter bumped by SetTemplate makes answers for an earlier template be ignored,
 * while Take and DecodeTile bound how many bytes and pixels a tile may take.
 */
#include "map/tile_source.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkReply>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "platform/save_file.h"

namespace telsoren::map {
namespace {

// Passed to setTransferTimeout; a reply that stalls this long ends with an error and its tile
// counts as failed.
constexpr int kTransferTimeoutMs = 15000;
constexpr int kMemoryTiles = 512;           ///< a few screens' worth; beyond that the cache starts again
constexpr qint64 kReplyBuffer = 64 * 1024;  ///< what the network layer reads ahead of us per reply
// QImageReader refuses to decode a picture whose buffer would need more than this many megabytes.
constexpr int kDecodeLimitMb = 4;           ///< a 512 x 512 picture even at 16 bits a channel

// The picture, or a null image for anything that is none or larger than a tile can be. The size is read
// from the header before decoding, so a small file cannot claim a huge canvas.
QImage DecodeTile(QIODevice* device)
{
    QImageReader reader(device);
    reader.setAllocationLimit(kDecodeLimitMb);
    // size() reads only the header; an unreadable header gives an invalid size of -1 by -1, which
    // passes this check and leaves read() to return a null image.
    const QSize size = reader.size();
    if (size.width() > TileSource::kLargestTileSide || size.height() > TileSource::kLargestTileSide) {
        return {};
    }
    return reader.read();
}

// Wraps a finished download's bytes in a read-only buffer so they go through the same header and
// allocation checks as a cache file.
QImage DecodeTile(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodeTile(&buffer);
}

// Each placeholder is replaced by 0 so the check sees the address as a real tile request would; it
// counts only with an http or https scheme and a non-empty host.
bool IsWebTemplate(const QString& addressTemplate)
{
    QString sample = addressTemplate;
    for (const char* field : {"{z}", "{x}", "{y}"}) {
        sample.replace(QLatin1String(field), QLatin1String("0"));
    }
    const QUrl url(sample, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace

// A download's body as it arrives.
struct TileSource::Download {
    QByteArray body;
    // Set by Take once the reply went past kLargestTile; from then on Take returns false without
    // reading, and the body stays empty.
    bool oversized = false;
};

TileSource::TileSource(QString cacheFolder, QObject* parent) : QObject(parent), m_cacheRoot(std::move(cacheFolder))
{
    // All cache reads and writes share these two threads, so at most two disk jobs run at a time.
    m_disk.setMaxThreadCount(2);
}

TileSource::~TileSource()
{
    // Replies are aborted first so their finished handlers find them gone; m_closing then makes
    // queued reads return at once, and waitForDone lets queued writes finish before the members
    // go.
    DropDownloads();
    m_closing = true;
    m_disk.waitForDone();
}

quint64 TileSource::Id(TileKey key)
{
    // Zoom goes in the top six bits, x in the 29 bits below and y in the lowest 29, so x and y
    // below 2^29 never overlap. Zoom 2, x 1, y 3 gives 2·2^58 + 2^29 + 3.
    return (quint64(key.zoom) << 58) | (quint64(quint32(key.x)) << 29) | quint64(quint32(key.y));
}

bool TileSource::SetTemplate(const QString& addressTemplate)
{
    // A rejected template is stored as empty, so Configured turns false; when the stored template
    // is unchanged nothing is cleared, and the result still tells whether the given one was
    // accepted.
    const bool accepted = addressTemplate.isEmpty() || IsWebTemplate(addressTemplate);
    const QString taken = accepted ? addressTemplate : QString();
    if (taken == m_template) {
        return accepted;
    }
    // Disk reads already queued carry the old generation, so DiskReadDone drops what they find.
    ++m_generation;
    m_template = taken;
    m_tiles.clear();
    m_pending.clear();
    m_failed.clear();
    m_waiting.clear();
    DropDownloads();
    // The folder is named after the first 16 hex digits of the template's SHA-1, so tiles of
    // different templates go to different folders.
    const QByteArray hash = QCryptographicHash::hash(m_template.toUtf8(), QCryptographicHash::Sha1).toHex();
    m_templateFolder = QDir(m_cacheRoot).filePath(QString::fromLatin1(hash.left(16)));
    return accepted;
}

void TileSource::DropDownloads()
{
    // Each abort finishes its reply at once; the handler then finds it gone and lets it be.
    for (QNetworkReply* reply : std::exchange(m_downloads, {})) {
        reply->abort();
    }
}

// Only the failed set is cleared; tiles in memory and reads under way stay.
void TileSource::ForgetFailures() { m_failed.clear(); }

QString TileSource::AddressOf(TileKey key) const
{
    QString address = m_template;
    address.replace(QLatin1String("{z}"), QString::number(key.zoom));
    address.replace(QLatin1String("{x}"), QString::number(key.x));
    address.replace(QLatin1String("{y}"), QString::number(key.y));
    return address;
}

// Zoom 3, x 5, y 2 goes to <folder>/3/5/2.tile; the key is used as given, and Tile normalises it
// before it gets here.
QString TileSource::CacheFileOf(TileKey key) const
{
    return QStringLiteral("%1/%2/%3/%4.tile").arg(m_templateFolder).arg(key.zoom).arg(key.x).arg(key.y);
}

const QImage* TileSource::Tile(TileKey key)
{
    // Normalising first wraps x, so every copy of the world asks for the same id.
    if (!Configured() || !NormaliseTile(key)) {
        return nullptr;
    }
    const quint64 id = Id(key);
    if (auto it = m_tiles.constFind(id); it != m_tiles.constEnd()) {
        return &it.value();
    }
    // A tile being read or downloaded is not asked for twice, and a failed one not again until
    // ForgetFailures or SetTemplate clears the set.
    if (m_pending.contains(id) || m_failed.contains(id)) {
        return nullptr;
    }
    m_pending.insert(id);
    const QString file = CacheFileOf(key);
    const quint64 generation = m_generation;
    m_disk.start([this, key, file, generation] {
        if (m_closing) {
            return;
        }
        QImage image;
        const QFileInfo info(file);
        QFile in(file);
        // A missing file, one larger than kLargestTile or one that does not decode gives a null
        // image, which leads to a download.
        if (info.isFile() && info.size() <= kLargestTile && in.open(QIODevice::ReadOnly)) {
            image = DecodeTile(&in);
        }
        // The result goes back by queued call, so the sets and counters are only touched on the
        // object's thread.
        QMetaObject::invokeMethod(
            this, [this, key, image, generation] { DiskReadDone(key, image, generation); }, Qt::QueuedConnection);
    });
    return nullptr;
}

void TileSource::DiskReadDone(TileKey key, const QImage& image, quint64 generation)
{
    if (generation != m_generation) {
        return;
    }
    if (!image.isNull()) {
        ++m_diskHits;
        Store(key, image);
        return;
    }
    // On a disk miss the key stays pending through the download.
    StartDownload(key);
}

void TileSource::StartDownload(TileKey key)
{
    if (m_downloads.size() >= kMaxDownloads) {
        // A queued key stays pending, so Tile does not queue it again.
        m_waiting.push_back(key);
        return;
    }
    QNetworkRequest request{QUrl(AddressOf(key))};
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Telsoren ground station"));
    ++m_networkRequests;
    QNetworkReply* reply = m_network.get(request);
    // With the read buffer bounded, the network layer stops reading ahead once this many bytes
    // wait unread, so Take can cut a long reply early.
    reply->setReadBufferSize(kReplyBuffer);
    m_downloads.insert(reply);
    // Shared by the three handlers, the download state lives as long as the last of them.
    auto download = std::make_shared<Download>();
    // metaDataChanged lets Take see a declared Content-Length before any body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, download] { Take(reply, *download); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, download] { Take(reply, *download); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, download] {
        reply->deleteLater();
        if (!m_downloads.remove(reply)) {
            return;  // dropped with its template
        }
        // A slot has just freed, so a waiting key starts before this tile is decoded.
        StartWaitingDownloads();
        // Take runs once more to collect bytes still unread and put them through the size check.
        const bool whole = Take(reply, *download) && reply->error() == QNetworkReply::NoError;
        const QByteArray bytes = whole ? std::exchange(download->body, {}) : QByteArray();
        const QImage image = bytes.isEmpty() ? QImage() : DecodeTile(bytes);
        if (image.isNull()) {
            m_pending.remove(Id(key));
            m_failed.insert(Id(key));
            ++m_failureCount;
            emit tileArrived();  // the view shows its grid there
            return;
        }
        const QString file = CacheFileOf(key);
        // The write captures no this and runs on the pool, so it does not depend on the source
        // staying alive; the destructor waits for it.
        m_disk.start([file, bytes] {
            QDir().mkpath(QFileInfo(file).path());
            platform::SaveWholeFile(file, bytes, nullptr);
        });
        Store(key, image);
    });
}

void TileSource::StartWaitingDownloads()
{
    // Waiting keys start oldest first until the running downloads are back at kMaxDownloads.
    while (!m_waiting.empty() && m_downloads.size() < kMaxDownloads) {
        const TileKey key = m_waiting.front();
        m_waiting.pop_front();
        StartDownload(key);
    }
}

bool TileSource::Take(QNetworkReply* reply, Download& download)
{
    if (download.oversized) {
        return false;
    }
    // Counting the bytes still in the reply applies the limit before they are copied into the
    // body.
    const qint64 held = download.body.size() + reply->bytesAvailable();
    m_largestHeld = std::max(m_largestHeld, held);
    // A declared length past the limit is refused before its body comes.
    if (held > kLargestTile || reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kLargestTile) {
        download.oversized = true;
        download.body = QByteArray();
        ++m_oversizedCount;
        // The abort makes the reply finish; its finished handler then gets false from Take and
        // records a failure.
        reply->abort();
        return false;
    }
    download.body += reply->readAll();
    return true;
}

void TileSource::Store(TileKey key, const QImage& image)
{
    // The whole hash is emptied at kMemoryTiles rather than one tile evicted, so memory never
    // holds more than kMemoryTiles tiles.
    if (m_tiles.size() >= kMemoryTiles) {
        m_tiles.clear();
    }
    const quint64 id = Id(key);
    m_pending.remove(id);
    // Every stored tile is converted to the same premultiplied ARGB32 format.
    m_tiles.insert(id, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    emit tileArrived();
}

}  // namespace telsoren::map
