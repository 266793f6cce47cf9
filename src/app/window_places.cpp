#include "app/window_places.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "app/window_placement.h"

namespace telsoren::app {
namespace {

const QString kLeft = QStringLiteral("LEFT");
const QString kTop = QStringLiteral("TOP");
const QString kWidth = QStringLiteral("WIDTH");
const QString kHeight = QStringLiteral("HEIGHT");

// Until some window is framed, a window manager's frame is taken to be a common one: a title bar and
// thin borders.
const QMargins kCommonFrame(1, 21, 1, 1);

bool Resizable(const QWidget* window) { return window->minimumSize() != window->maximumSize(); }

bool Framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

QList<QRect> AvailableScreens()
{
    QList<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) {
        rects << screen->availableGeometry();
    }
    return rects;
}

}  // namespace

WindowPlaces::WindowPlaces(const QString& filePath, std::function<void(const QString&)> log)
    : m_ini(filePath), m_log(std::move(log))
{
}

void WindowPlaces::Track(QWidget* window)
{
    m_windows.push_back(window);
    window->installEventFilter(this);
    const QString section = window->objectName();
    if (!m_ini.HasKey(section, kLeft) || !m_ini.HasKey(section, kTop)) {
        return;
    }
    const QList<QRect> screens = AvailableScreens();
    if (Resizable(window) && m_ini.HasKey(section, kWidth) && m_ini.HasKey(section, kHeight)) {
        QSize size(m_ini.ReadInteger(section, kWidth, window->width()),
                   m_ini.ReadInteger(section, kHeight, window->height()));
        // Never larger than the largest screen, so that a size saved on a bigger one still fits.
        for (const QRect& screen : screens) {
            size = size.boundedTo(screen.size().expandedTo(window->minimumSize()));
        }
        window->resize(size);
    }
    const QPoint saved(m_ini.ReadInteger(section, kLeft, 0), m_ini.ReadInteger(section, kTop, 0));
    // Moved before the window exists, the position is taken as the frame's corner.
    window->move(PlaceWholeOnScreen(saved, window->size().grownBy(kCommonFrame), screens));
    m_placed.insert(window);
}

void WindowPlaces::PrepareToShow(QWidget* window)
{
    if (m_main == nullptr || m_placed.contains(window) || window->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    QList<QRect> shown;
    for (const QWidget* other : m_windows) {
        if (other != window && other->isVisible()) {
            shown << FrameOf(other);
        }
    }
    const QScreen* screen = m_main->screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    if (area.isEmpty()) {
        return;
    }
    window->move(PlaceBeside(window->size().grownBy(LikelyMargins()), FrameOf(m_main), shown, area));
}

void WindowPlaces::SaveShown()
{
    for (QWidget* window : m_windows) {
        if (window->isVisible()) {
            Record(window);
        }
    }
    Save();
}

bool WindowPlaces::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
        case QEvent::Show:
            if (auto* window = qobject_cast<QWidget*>(watched)) {
                m_placed.insert(window);
                // A native window whose close is accepted is destroyed, and the next showing makes a new
                // one; the close is caught on its way to the widget instead (installed once: Qt keeps
                // one entry per filter).
                if (QWindow* native = window->windowHandle()) {
                    native->installEventFilter(this);
                }
            }
            break;
        case QEvent::Hide:
            if (auto* window = qobject_cast<QWidget*>(watched); window != nullptr && !event->spontaneous()) {
                Record(window);
                Save();
            }
            break;
        case QEvent::Close:
            // The window decides as it always does; an accepted close hides it and leaves the native window
            // in place. A dialog rejects itself on closing, which works only inside Qt's own closing, so a
            // dialog's close is caught on the widget, after Qt has begun it.
            if (QWidget* window = WidgetOf(watched); window != nullptr && qobject_cast<QDialog*>(window) == nullptr) {
                QCloseEvent close;
                QCoreApplication::sendEvent(window, &close);
                if (close.isAccepted()) {
                    window->hide();
                }
                event->setAccepted(close.isAccepted());
                return true;
            }
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog != nullptr && !m_forwarding) {
                m_forwarding = true;
                QCoreApplication::sendEvent(dialog, event);
                m_forwarding = false;
                if (event->isAccepted()) {
                    dialog->hide();
                    event->ignore();
                }
                return true;
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

QWidget* WindowPlaces::WidgetOf(const QObject* nativeWindow) const
{
    for (QWidget* window : m_windows) {
        if (window->windowHandle() == nativeWindow && nativeWindow != nullptr) {
            return window;
        }
    }
    return nullptr;
}

void WindowPlaces::Record(QWidget* window)
{
    // A maximised or full-screen window keeps the place it had before.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return;
    }
    const QString section = window->objectName();
    const QRect frame = FrameOf(window);
    auto write = [&](const QString& key, int value) {
        if (!m_ini.HasKey(section, key) || m_ini.ReadInteger(section, key, value + 1) != value) {
            m_ini.WriteInteger(section, key, value);
            m_dirty = true;
        }
    };
    write(kLeft, frame.left());
    write(kTop, frame.top());
    if (Resizable(window)) {
        write(kWidth, window->width());
        write(kHeight, window->height());
    }
}

void WindowPlaces::Save()
{
    if (!m_dirty) {
        return;
    }
    m_dirty = false;
    // A file refused when it was read was said then, and is left as it is.
    if (!m_ini.Save() && m_ini.IsReadable()) {
        m_log(QStringLiteral("%1保存失败：%2").arg(QLatin1String(kWindowPlacesFile), m_ini.ErrorString()));
    }
}

QRect WindowPlaces::FrameOf(const QWidget* window) const
{
    // Until it is framed, a window's position is where its frame's corner will be.
    return Framed(window) ? window->frameGeometry()
                          : QRect(window->geometry().topLeft(), window->size().grownBy(LikelyMargins()));
}

QMargins WindowPlaces::LikelyMargins() const
{
    if (m_main != nullptr && Framed(m_main)) {
        const QRect frame = m_main->frameGeometry();
        const QRect inner = m_main->geometry();
        return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                frame.bottom() - inner.bottom()};
    }
    return kCommonFrame;
}

}  // namespace telsoren::app
