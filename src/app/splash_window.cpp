#include "app/splash_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace telsoren::app {
namespace {

constexpr QSize kClientSize(620, 301);
constexpr QRect kPanel(60, 0, 500, 300);
const QColor kPanelColour(0x00, 0x72, 0xC6, 0xDD);
const QColor kTextColour(0xFF, 0xFF, 0xFF);
const QColor kHoverColour(0x1E, 0xE6, 0xA2);

QFont SplashFont(int pixelSize)
{
    QFont f;
    f.setFamilies(
        {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(pixelSize);
    f.setBold(true);
    return f;
}

// A white bold text that turns green under the pointer and reports clicks.
class SplashText : public QLabel {
public:
    SplashText(const QString& name, const QString& text, QPoint panelPos, QWidget* parent) : QLabel(text, parent)
    {
        setObjectName(name);
        setFont(SplashFont(13));
        SetColour(kTextColour);
        setCursor(Qt::PointingHandCursor);
        adjustSize();
        move(kPanel.topLeft() + panelPos);
    }

    std::function<void()> onClick;

protected:
    void enterEvent(QEnterEvent*) override { SetColour(kHoverColour); }
    void leaveEvent(QEvent*) override { SetColour(kTextColour); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
            onClick();
        }
    }

private:
    void SetColour(const QColor& colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        setPalette(p);
    }
};

QLabel* AddImageText(const QString& text, QRect box, int pixelSize, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(SplashFont(pixelSize));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kTextColour);
    label->setPalette(p);
    label->setGeometry(box.translated(kPanel.topLeft()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

TForm_load::TForm_load(const WebAddresses& addresses, std::function<void(const QString&)> openUrl, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("TForm_load"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kClientSize);

    AddImageText(QStringLiteral("Marudi"), QRect(10, 9, 115, 35), 24, this);
    AddImageText(QStringLiteral("Telsoren"), QRect(90, 104, 326, 54), 46, this);
    AddImageText(QStringLiteral("飞控地面站 · 数据 · 波形 · 调参 · 升级"), QRect(60, 158, 380, 28), 17, this);

    auto link = [&](const char* name, const QString& text, QPoint pos, QString address) {
        auto* t = new SplashText(QString::fromLatin1(name), text, pos, this);
        t->onClick = [openUrl, address] {
            if (openUrl) {
                openUrl(address);
            }
        };
    };
    link("Text_gw", QStringLiteral("Marudi官网"), {13, 263}, addresses.site);
    link("Text_lt", QStringLiteral("Marudi论坛"), {81, 263}, addresses.forum);
    link("Text_tb", QStringLiteral("Marudi淘宝"), {149, 263}, addresses.shop);

    auto* publicEdition = new SplashText(QStringLiteral("Text_ok_dz"), QStringLiteral("进入大众版"), {336, 263}, this);
    publicEdition->onClick = [this] { Choose(0); };
    auto* developerEdition =
        new SplashText(QStringLiteral("Text_ok_kfz"), QStringLiteral("开发者版"), {420, 263}, this);
    developerEdition->onClick = [this] { Choose(1); };

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void TForm_load::Choose(int model)
{
    m_model = model;
    accept();
}

void TForm_load::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void TForm_load::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
}

void TForm_load::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(kPanel, kPanelColour);
}

int ChooseEdition(const WebAddresses& addresses)
{
    TForm_load splash(addresses, [](const QString& address) { OpenUrl(address); });
    splash.exec();
    return splash.Model();
}

}  // namespace telsoren::app
