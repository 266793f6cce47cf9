#include "views/waveform/waveset_window.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "views/waveform/wave_settings.h"
#include "widgets/message_title.h"

namespace telsoren::views {

namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 535;
constexpr int kZoomFieldWidth = 68;
constexpr int kOuterMargin = 6;
constexpr int kRowSpacing = 12;
constexpr int kSwatchSize = 14;
const QColor kSwatchBorder(96, 96, 96);

}  // namespace

TForm_waveset::TForm_waveset(std::function<WaveSettings()> current, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_current(std::move(current))
{
    setObjectName(QStringLiteral("TForm_waveset"));
    setWindowTitle(QStringLiteral("Telsoren地面站--波形设置"));
    setFixedSize(kClientWidth, kClientHeight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    auto* group = new QGroupBox(this);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);
    for (int side = 0; side < 2; ++side) {
        grid->addWidget(new QLabel(QStringLiteral("颜色"), group), 0, side * 2, Qt::AlignCenter);
        grid->addWidget(new QLabel(QStringLiteral("缩放"), group), 0, side * 2 + 1, Qt::AlignCenter);
    }
    for (int channel = 1; channel <= kWaveChannels; ++channel) {
        const int row = 1 + (channel - 1) % 10;
        const int column = channel <= 10 ? 0 : 2;
        auto* button = new QPushButton(QStringLiteral("曲线%1").arg(channel), group);
        button->setObjectName(QStringLiteral("tbtnc_%1").arg(channel));
        connect(button, &QPushButton::clicked, this, [this, channel] { PickColour(channel); });
        m_colourButtons[channel] = button;
        auto* zoom = new QDoubleSpinBox(group);
        zoom->setObjectName(QStringLiteral("iang_wavezoom%1").arg(channel));
        zoom->setDecimals(4);
        zoom->setRange(-1.0e6, 1.0e6);
        // Sized for the factors people use; the range's widest text would push the dialog past its width.
        zoom->setButtonSymbols(QAbstractSpinBox::NoButtons);
        zoom->setFixedWidth(kZoomFieldWidth);
        m_zoomFields[channel] = zoom;
        grid->addWidget(button, row, column);
        grid->addWidget(zoom, row, column + 1);
    }

    grid->addWidget(new QLabel(QStringLiteral("X轴PointNum"), group), 11, 0);
    m_pageField = new QSpinBox(group);
    m_pageField->setObjectName(QStringLiteral("iint_axes_b_x"));
    m_pageField->setRange(1, 100000);
    connect(m_pageField, &QSpinBox::valueChanged, this, [this] { m_pageEdited = true; });
    grid->addWidget(m_pageField, 11, 1);

    grid->addWidget(new QLabel(QStringLiteral("LineWith"), group), 11, 2);
    m_lineWidth = new QComboBox(group);
    m_lineWidth->setObjectName(QStringLiteral("cbb_linewith"));
    m_lineWidth->setEditable(true);
    m_lineWidth->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    grid->addWidget(m_lineWidth, 11, 3);

    m_drawAll = new QCheckBox(QStringLiteral("DrawAllPoints"), group);
    m_drawAll->setObjectName(QStringLiteral("chk_drawallpoints"));
    grid->addWidget(m_drawAll, 12, 0, 1, 2);

    auto* back = new QPushButton(QStringLiteral("背景"), group);
    back->setObjectName(QStringLiteral("tbtnc_back"));
    connect(back, &QPushButton::clicked, this, [this] { PickColour(0); });
    m_colourButtons[0] = back;
    grid->addWidget(back, 12, 2, 1, 2);

    auto* renew = new QPushButton(QStringLiteral("默认"), group);
    renew->setObjectName(QStringLiteral("btn_renew"));
    connect(renew, &QPushButton::clicked, this, &TForm_waveset::FillDefaults);
    grid->addWidget(renew, 13, 0, 1, 2);
    auto* ok = new QPushButton(QStringLiteral("确定"), group);
    ok->setObjectName(QStringLiteral("btn_ok"));
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Apply()) {
            done(QDialog::Accepted);
        }
    });
    grid->addWidget(ok, 13, 2, 1, 2);
    // The rows spread over the fixed height instead of leaving an empty band at the bottom.
    grid->setVerticalSpacing(kRowSpacing);
    grid->setRowStretch(14, 1);
}

QPushButton* TForm_waveset::ColourButton(int channel) const
{
    return (channel >= 0 && channel <= kWaveChannels) ? m_colourButtons[channel] : nullptr;
}

QColor TForm_waveset::ButtonColour(int channel) const
{
    const QPushButton* button = ColourButton(channel);
    return button != nullptr ? button->property("colour").value<QColor>() : QColor();
}

void TForm_waveset::SetButtonColour(int channel, const QColor& colour)
{
    QPushButton* button = ColourButton(channel);
    if (button == nullptr) {
        return;
    }
    button->setProperty("colour", colour);
    // A border keeps a white swatch visible on a light button.
    QPixmap swatch(kSwatchSize, kSwatchSize);
    swatch.fill(colour);
    QPainter painter(&swatch);
    painter.setPen(kSwatchBorder);
    painter.drawRect(0, 0, kSwatchSize - 1, kSwatchSize - 1);
    painter.end();
    button->setIcon(QIcon(swatch));
}

void TForm_waveset::PickColour(int channel)
{
    const QColor chosen = QColorDialog::getColor(ButtonColour(channel), this);
    if (chosen.isValid()) {
        SetButtonColour(channel, chosen);
    }
}

void TForm_waveset::showEvent(QShowEvent* event)
{
    FillFromRecorder();
    QDialog::showEvent(event);
}

void TForm_waveset::setVisible(bool visible)
{
    // Centred on a waveform window at the top of the screen, the taller dialog would put its title bar
    // above the screen, where nothing can grab it. Placed before it first exists, the position is the
    // frame's corner, so a window manager keeps the whole frame where it is put.
    // A place of its own (where the user last left it) is kept.
    if (visible && !testAttribute(Qt::WA_WState_Created) && !testAttribute(Qt::WA_Moved) && parentWidget() != nullptr) {
        const QWidget* over = parentWidget()->window();
        QPoint corner = over->frameGeometry().center() - QPoint(width() / 2, height() / 2);
        if (const QScreen* shown = over->screen()) {
            const QRect area = shown->availableGeometry();
            corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
            corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
        }
        move(corner);
    }
    QDialog::setVisible(visible);
}

void TForm_waveset::done(int result)
{
    setResult(result);
    hide();
    if (result == QDialog::Accepted) {
        emit accepted();
    } else if (result == QDialog::Rejected) {
        emit rejected();
    }
    emit finished(result);
}

void TForm_waveset::FillFromRecorder()
{
    const WaveSettings s = m_current();
    for (int channel = 1; channel <= kWaveChannels; ++channel) {
        SetButtonColour(channel, FromBgr(s.colour[channel - 1]));
        m_zoomFields[channel]->setValue(s.zoom[channel - 1]);
    }
    SetButtonColour(0, FromBgr(s.background));
    m_lineWidth->setCurrentText(QString::number(s.lineWidth));
    m_pageField->setValue(s.pageSize);
    // The field ends at 100000 and the page box at 999999: a larger page shown here is only kept when
    // the field is left alone.
    m_pageEdited = false;
    m_drawAll->setChecked(s.drawAllPoints);
}

void TForm_waveset::FillDefaults()
{
    const auto& colours = DefaultWaveColours();
    for (int channel = 1; channel <= kWaveChannels; ++channel) {
        SetButtonColour(channel, FromBgr(colours[channel - 1]));
        m_zoomFields[channel]->setValue(1.0);
    }
    SetButtonColour(0, FromBgr(kDefaultWaveBackground));
    m_lineWidth->setCurrentText(QStringLiteral("1"));
    m_pageField->setValue(1000);
    m_drawAll->setChecked(true);
}

bool TForm_waveset::Apply()
{
    // Checked before anything is applied, so a bad entry never leaves half the settings changed.
    bool ok = false;
    const int width = m_lineWidth->currentText().trimmed().toInt(&ok);
    if (!ok) {
        QMessageBox::warning(this, widgets::MessageTitle(windowTitle()),
                             QStringLiteral("“%1”不是有效的整数。").arg(m_lineWidth->currentText()));
        return false;
    }
    // Visibility and the legend are the recorder's as they are now: they may have changed while the
    // dialog was open, and the dialog does not edit them.
    WaveSettings s = m_current();
    s.lineWidth = SaneLineWidth(width);
    for (int channel = 1; channel <= kWaveChannels; ++channel) {
        s.colour[channel - 1] = ToBgr(ButtonColour(channel));
        s.zoom[channel - 1] = SaneZoom(m_zoomFields[channel]->value());
    }
    s.drawAllPoints = m_drawAll->isChecked();
    s.background = ToBgr(ButtonColour(0));
    if (m_pageEdited) {
        s.pageSize = SanePageSize(m_pageField->value());
    }
    emit settingsApplied(s);
    return true;
}

}  // namespace telsoren::views
