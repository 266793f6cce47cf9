/*
 * Shows a start-up splash: a frameless, translucent panel turns into view about its horizontal
 * axis while a title slides in and a tag line fades in. Then five clickable texts fade in together
 * with the logo. The logo, title and tag line are drawn once into images in the constructor. The
 * animations only set m_angle, m_nameX, m_tagOpacity and m_textOpacity and call update; paintEvent
 * places the images using those values. Three texts open web addresses through the supplied
 * callback. The other two store an edition in m_model and accept the dialog, and ChooseEdition
 * returns that edition after exec.
 */
#include "app/splash_window.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace telsoren::app {
namespace {

// The 500-pixel panel at x 60 sits centred in the 620-pixel client area, with 60 pixels on each
// side; the area is one pixel taller than the panel.
constexpr QSize kClientSize(620, 301);
constexpr QRect kPanel(60, 0, 500, 300);
constexpr QRect kLogoBox(10, 9, 115, 35);
constexpr QSize kNameSize(326, 70);
// The top of the title's box within the panel; its x is animated instead.
constexpr int kNameY = 104;
constexpr QRect kTagBox(60, 158, 380, 28);
constexpr int kTextY = 263;
// The 0xDD alpha leaves the panel slightly see-through over the translucent window.
const QColor kPanelColour(0x00, 0x72, 0xC6, 0xDD);
const QColor kTextColour(0xFF, 0xFF, 0xFF);
const QColor kHoverColour(0x1E, 0xE6, 0xA2);

// The families are tried in order. Bold is the default, so only the tag line asks for regular
// weight.
QFont SplashFont(int pixelSize, bool bold = true)
{
    QFont f;
    f.setFamilies(
        {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QImage Canvas(QSize size)
{
    // Twice the box, so that the picture stays sharp on high-density screens when scaled into it.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    // For the 115 by 35 logo box, the image is 230 by 70 pixels but is painted in 115 by 35
    // logical units.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

// A variant animation that hands each value to a setter.
QVariantAnimation* Animate(QObject* parent, const QVariant& from, const QVariant& to, int ms, QEasingCurve::Type easing,
                           std::function<void(const QVariant&)> apply)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(ms);
    animation->setEasingCurve(easing);
    // The connection uses parent as its context, so it ends when parent is destroyed; the
    // animation is owned by parent too.
    QObject::connect(animation, &QVariantAnimation::valueChanged, parent, std::move(apply));
    return animation;
}

}  // namespace

// A white bold text that fades to green under the pointer and back, and reports clicks.
class SplashText : public QLabel {
public:
    // panelPos is relative to the panel, not the window: {13, 263} puts the text at window point
    // (73, 263).
    SplashText(const QString& name, const QString& text, QPoint panelPos, QWidget* parent) : QLabel(text, parent)
    {
        setObjectName(name);
        setFont(SplashFont(13));
        setCursor(Qt::PointingHandCursor);
        SetColour(kTextColour);
        // The label is sized to its text before it is placed, so width() is final when the
        // constructor lays the links out one after another.
        adjustSize();
        move(kPanel.topLeft() + panelPos);
        // Opacity goes through the effect, which the label owns, while colour goes through the
        // palette, so the fade-in and the hover colour work independently.
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
        m_hover.setDuration(TForm_load::kHoverMs);
        QObject::connect(&m_hover, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& value) { SetColour(value.value<QColor>()); });
    }

    std::function<void()> onClick;
    QColor Colour() const { return palette().color(QPalette::WindowText); }
    void SetOpacity(double opacity) { m_opacity->setOpacity(opacity); }

protected:
    void enterEvent(QEnterEvent*) override { FadeTo(kHoverColour); }
    void leaveEvent(QEvent*) override { FadeTo(kTextColour); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must fall inside the label, so pressing and then dragging off cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
            onClick();
        }
    }

private:
    // From wherever the colour stands, so a quick leave turns back smoothly.
    void FadeTo(const QColor& target)
    {
        // Stopping first keeps two fades from running at once, and the new fade starts from the
        // colour on screen now.
        m_hover.stop();
        m_hover.setStartValue(Colour());
        m_hover.setEndValue(target);
        m_hover.start();
    }
    void SetColour(const QColor& colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        setPalette(p);
    }

    QGraphicsOpacityEffect* m_opacity = nullptr;
    // A member rather than a pointer, so it is destroyed with the label and its valueChanged
    // connection goes with it.
    QVariantAnimation m_hover;
};

// The rotor drawing fills a square of the box's height at the left, and the word fills the rest.
// For 115 by 35 the drawing spans 35 by 35 and the text starts at x 39.
QImage TForm_load::DrawLogo(QSize size)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A small quadcopter seen from above: four rotors on a cross.
    const double h = size.height();
    const QPointF centre(h / 2, h / 2);
    // Arms reach 0.3 of the height diagonally from the centre, and a rotor of radius 0.17 of the
    // height sits at each arm end.
    const double arm = h * 0.3;
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    p.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(QColor(255, 255, 255, 60));
    for (const QPointF& d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)}) {
        p.drawEllipse(centre + d * arm, h * 0.17, h * 0.17);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(centre, h * 0.08, h * 0.08);
    p.setFont(SplashFont(20));
    p.setPen(Qt::white);
    p.drawText(QRectF(h + 4, 0, size.width() - h - 4, h), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Marudi"));
    return image;
}

QImage TForm_load::DrawName(QSize size)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = SplashFont(54);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    QPainterPath text;
    text.addText(0, 0, font, QStringLiteral("Telsoren"));
    // addText puts the baseline at y 0, so the bounds lie mostly at negative y; the later
    // translate by -bounds.center() moves the path back to the origin.
    const QRectF bounds = text.boundingRect();
    // Centred across the box and kept to its upper part, clear of the tag line below; scaled down if the
    // font runs wide.
    const double scale = std::min(1.0, (size.width() - 8) / bounds.width());
    // The transforms act on the path in reverse order: it is first centred on the origin, then
    // scaled, then moved to the box's middle at 36% of its height.
    p.translate(size.width() / 2.0, size.height() * 0.36);
    p.scale(scale, scale);
    p.translate(-bounds.center());
    // The shadow is the same path offset 2 right and 3 down, filled first so that the text covers
    // it.
    p.fillPath(text.translated(2, 3), QColor(0, 30, 70, 110));
    // The gradient runs from the top to the bottom of the unscaled bounds, in the path's own
    // coordinates.
    QLinearGradient fill(0, bounds.top(), 0, bounds.bottom());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xBF, 0xF4, 0xE4));
    p.fillPath(text, fill);
    return image;
}

QImage TForm_load::DrawTagLine(QSize size)
{
    QImage image = Canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(SplashFont(17, false));
    p.setPen(QColor(255, 255, 255, 235));
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("飞控地面站 · 数据 · 波形 · 调参 · 升级"));
    return image;
}

// The three images are built once in the initialiser list.
TForm_load::TForm_load(const WebAddresses& addresses, std::function<void(const QString&)> openUrl, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog),
      m_logo(DrawLogo(kLogoBox.size())),
      m_name(DrawName(kNameSize)),
      m_tagLine(DrawTagLine(kTagBox.size()))
{
    setObjectName(QStringLiteral("TForm_load"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kClientSize);

    // The links are laid out one after another: at a fixed spacing their texts would run into each other.
    int linkX = 13;
    // linkX is captured by reference, so each link starts where the previous one ended plus
    // kLinkGap.
    auto link = [&](const char* name, const QString& text, const QString& address) {
        auto* t = new SplashText(QString::fromLatin1(name), text, {linkX, kTextY}, this);
        linkX += t->width() + kLinkGap;
        // openUrl and the address are copied into the handler; an empty openUrl makes the click do
        // nothing.
        t->onClick = [openUrl, address] {
            if (openUrl) {
                openUrl(address);
            }
        };
        m_texts.push_back(t);
    };
    link("Text_gw", QStringLiteral("Marudi官网"), addresses.site);
    link("Text_lt", QStringLiteral("Marudi论坛"), addresses.forum);
    link("Text_tb", QStringLiteral("Marudi淘宝"), addresses.shop);

    auto* publicEdition =
        new SplashText(QStringLiteral("Text_ok_dz"), QStringLiteral("进入大众版"), {336, kTextY}, this);
    // The public edition chooses model 0 and the developer edition model 1; both then accept the
    // dialog.
    publicEdition->onClick = [this] { Choose(0); };
    auto* developerEdition =
        new SplashText(QStringLiteral("Text_ok_kfz"), QStringLiteral("开发者版"), {420, kTextY}, this);
    developerEdition->onClick = [this] { Choose(1); };
    m_texts.push_back(publicEdition);
    m_texts.push_back(developerEdition);
    // All five texts start invisible and wait for the last fade in the sequence.
    SetTextOpacity(0);

    // Centred on the primary screen's free area; with no screen, the window stays where Qt puts
    // it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    BuildAnimation();
}

void TForm_load::BuildAnimation()
{
    // The panel turns from 90 degrees, edge-on, to flat. OutBack overshoots past 0 before it
    // settles.
    m_animation.addAnimation(Animate(this, 90.0, 0.0, kTurnMs, QEasingCurve::OutBack, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    }));
    // The sequence is a child of m_animation, which therefore deletes it.
    auto* sequence = new QSequentialAnimationGroup(&m_animation);
    sequence->addPause(kNameDelayMs);
    sequence->addAnimation(Animate(this, double(kNameStartX), double(kNameEndX), kNameSlideMs, QEasingCurve::OutBack,
                                   [this](const QVariant& v) {
                                       m_nameX = v.toDouble();
                                       update();
                                   }));
    sequence->addAnimation(Animate(this, 0.0, 1.0, kTagFadeMs, QEasingCurve::Linear, [this](const QVariant& v) {
        m_tagOpacity = v.toDouble();
        update();
    }));
    // "进入大众版" leads the fade; the logo and the other four texts take its opacity at every step.
    sequence->addAnimation(Animate(this, 0.0, 1.0, kTextFadeMs, QEasingCurve::Linear,
                                   [this](const QVariant& v) { SetTextOpacity(v.toDouble()); }));
    // Both the turn and the sequence are added to m_animation before it starts.
    m_animation.addAnimation(sequence);
    m_animation.start();
}

void TForm_load::SetTextOpacity(double opacity)
{
    m_textOpacity = opacity;
    for (SplashText* text : m_texts) {
        text->SetOpacity(opacity);
    }
    update();
}

void TForm_load::Choose(int model)
{
    // Model() reads this value after exec. A dialog closed any other way keeps whatever m_model
    // held before.
    m_model = model;
    accept();
}

// However the window closes, nothing of the animation is left running behind it.
void TForm_load::done(int result)
{
    // done() is reached by accept, reject and Escape alike. Stopping leaves each value where it
    // stood.
    m_animation.stop();
    QDialog::done(result);
}

void TForm_load::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The offset from the window's top-left to the pointer is kept so a drag moves the
        // frameless window without a jump.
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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The panel turns about its horizontal middle line, in perspective.
    const QPointF centre = QRectF(kPanel).center();
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotate(m_angle, Qt::XAxis);
    turn.translate(-centre.x(), -centre.y());
    painter.setTransform(turn);
    painter.fillRect(kPanel, kPanelColour);
    // The clip keeps the title from being drawn outside the panel while it slides in from
    // kNameStartX.
    painter.setClipRect(kPanel);

    const QPoint origin = kPanel.topLeft();
    // The logo shares the texts' opacity. The title always stays fully opaque and only slides.
    painter.setOpacity(m_textOpacity);
    painter.drawImage(kLogoBox.translated(origin), m_logo);
    painter.setOpacity(1);
    // m_nameX is measured from the panel's left edge, so kNameStartX and kNameEndX are panel
    // coordinates.
    painter.drawImage(QRectF(origin.x() + m_nameX, origin.y() + kNameY, kNameSize.width(), kNameSize.height()), m_name);
    painter.setOpacity(m_tagOpacity);
    painter.drawImage(kTagBox.translated(origin), m_tagLine);
}

// exec blocks until an edition is chosen or the dialog is closed some other way; Model() is
// returned in either case.
int ChooseEdition(const WebAddresses& addresses)
{
    TForm_load splash(addresses, [](const QString& address) { OpenUrl(address); });
    splash.exec();
    return splash.Model();
}

}  // namespace telsoren::app
