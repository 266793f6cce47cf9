/*
 * Renders every window of the app under each of its two own themes and measures, pixel by pixel,
 * whether each text and each check box or radio indicator stands out from what is painted behind
 * it. TextsOf tells, for each widget kind, where its text is drawn and in which palette role.
 * everyWindowReadable grabs each window into an image, moves those rectangles into window
 * coordinates, takes the most common colour there as the background through Background, and
 * compares the two with Contrast. Indicators are judged with StrongestContrast against the
 * widget's dominant colour. Faults are gathered over all windows and reported together, and
 * minimum counts make sure the walk really found widgets.
 */
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "../contrast.h"
#include "../find_control.h"
#include "app/app.h"
#include "app/mainset_window.h"
#include "app/themes.h"
#include "widgets/numeric_readout.h"
#include "widgets/on_off_switch.h"
#include "widgets/text_view.h"

using namespace telsoren;

namespace {

using testing::Contrast;

// The colour painted most often in the area: behind a line of text, its background.
QColor Background(const QImage& image, const QRect& area)
{
    // Counts exact RGB values; the area is first clipped to the image so rectangles reaching past
    // the window never read outside it.
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // The comparison is strict, so among equal counts the first one met in QHash order wins,
        // and that order is not fixed.
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The strongest contrast any pixel of the area has against a colour.
double StrongestContrast(const QImage& image, const QRect& area, const QColor& against)
{
    // Starting at 1 means an area with no pixels reports 1, which fails the 3:1 test.
    double strongest = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            strongest = std::max(strongest, Contrast(QColor::fromRgb(image.pixel(x, y)), against));
        }
    }
    return strongest;
}

// A piece of text a widget shows: the colour the style writes it in, and where, in the widget.
struct TextPlace {
    // The colour taken from the palette role; area is in the widget's own coordinates and what is
    // used only in fault messages.
    QColor colour;
    QRect area;
    QString what;
};

// The Active group is used whether or not the window has focus during the test.
QColor RoleColour(const QWidget& w, QPalette::ColorRole role) { return w.palette().color(QPalette::Active, role); }

// The texts of the kinds of widget this program shows, with the palette role each kind is written in.
QList<TextPlace> TextsOf(QWidget& w)
{
    QList<TextPlace> places;
    // A 3-pixel inset on each side keeps frames and borders out of the sampled area.
    const QRect inner = w.rect().adjusted(3, 3, -3, -3);
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        if (!label->text().isEmpty()) {
            // A label is written in its own foreground role, and contentsRect leaves out its
            // frame.
            places.append({RoleColour(w, w.foregroundRole()), label->contentsRect(), label->text()});
        }
    } else if (auto* box = qobject_cast<QCheckBox*>(&w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        places.append({RoleColour(w, QPalette::WindowText),
                       w.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &w), box->text()});
    } else if (auto* radio = qobject_cast<QRadioButton*>(&w)) {
        QStyleOptionButton option;
        option.initFrom(radio);
        places.append({RoleColour(w, QPalette::WindowText),
                       w.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &w), radio->text()});
    } else if (auto* button = qobject_cast<QAbstractButton*>(&w)) {
        // OnOffSwitch is a button as well but is left out of the text checks.
        if (!button->text().isEmpty() && qobject_cast<app::OnOffSwitch*>(&w) == nullptr) {
            QRect area = inner;
            if (!button->icon().isNull()) {  // the text only, beside the icon that is centred with it
                const int text = button->fontMetrics().horizontalAdvance(button->text());
                const int icon = button->iconSize().width() + 4;
                // The icon, plus a 4-pixel gap, and the text are taken as centred together, and
                // only the text part is kept. For a width of 100, an icon of 16 (20 with the gap)
                // and text of 40, x is (100 − 20 − 40) / 2 + 20 = 40, so the area covers x 40 to
                // 79.
                area = QRect((w.width() - icon - text) / 2 + icon, inner.top(), text, inner.height());
            }
            places.append({RoleColour(w, QPalette::ButtonText), area, button->text()});
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(&w)) {
        if (!combo->isEditable()) {  // an editable one is written by its line edit
            QStyleOptionComboBox option;
            option.initFrom(combo);
            places.append({RoleColour(w, QPalette::ButtonText),
                           w.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &w),
                           combo->currentText()});
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(&w)) {
        if (!group->title().isEmpty()) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            // Only the label sub-control is asked for, so the style returns the title's rectangle.
            option.subControls = QStyle::SC_GroupBoxLabel;
            places.append({RoleColour(w, QPalette::WindowText),
                           w.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &w),
                           group->title()});
        }
    } else if (auto* tabs = qobject_cast<QTabBar*>(&w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            places.append(
                {RoleColour(w, QPalette::WindowText), tabs->tabRect(i).adjusted(3, 3, -3, -3), tabs->tabText(i)});
        }
    } else if (auto* header = qobject_cast<QHeaderView*>(&w)) {
        for (int i = 0; i < header->count(); ++i) {
            // Section positions are in viewport coordinates, which here are taken as the header's
            // own.
            const int at = header->sectionViewportPosition(i);
            const QRect section = header->orientation() == Qt::Horizontal
                                      ? QRect(at, 0, header->sectionSize(i), header->height())
                                      : QRect(0, at, header->width(), header->sectionSize(i));
            places.append({RoleColour(w, QPalette::ButtonText), section.adjusted(3, 3, -3, -3),
                           header->model()->headerData(i, header->orientation()).toString()});
        }
    } else if (qobject_cast<QLineEdit*>(&w) != nullptr || qobject_cast<widgets::NumericReadout*>(&w) != nullptr) {
        // NumericReadout is read through its "text" property, which only feeds the fault message.
        places.append({RoleColour(w, QPalette::Text), inner, w.property("text").toString()});
    } else if (auto* view = qobject_cast<QAbstractScrollArea*>(&w)) {
        // Text views and item views write on their viewport, empty or not: what arrives must be readable.
        if (qobject_cast<widgets::TextView*>(&w) != nullptr || qobject_cast<QAbstractItemView*>(&w) != nullptr ||
            w.inherits("QTextEdit")) {
            // Viewport geometry is in the scroll area's coordinates, and a 2-pixel inset drops the
            // viewport's edge.
            places.append(
                {RoleColour(w, QPalette::Text), view->viewport()->geometry().adjusted(2, 2, -2, -2), w.objectName()});
        }
    }
    return places;
}

QString Describe(const QWidget& window, const QWidget& w, const TextPlace& place)
{
    // Long texts are cut to 20 characters to keep each fault to one line.
    return QStringLiteral("%1/%2 (%3) \"%4\"")
        .arg(window.objectName(), w.objectName(), QString::fromLatin1(w.metaObject()->className()),
             place.what.left(20));
}

}  // namespace

class tst_SkinContrast : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyWindowReadable_data();
    void everyWindowReadable();

private:
    void Build();
    void ChooseSkin(const QString& theme);
    QList<QWidget*> AllWindows();

    QString m_startStyle;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
};

void tst_SkinContrast::init()
{
    // Unlike the other suite, the style is captured before every test.
    m_startStyle = QApplication::style()->name();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_SkinContrast::cleanup()
{
    m_app.reset();
    QApplication::setStyle(m_startStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void tst_SkinContrast::Build()
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    m_app = std::make_unique<app::App>(options);
    m_app->MainWindow().SetMessageBox([](const QString&) {});
    m_app->Start();
}

// As a user does it in "程序设置": pick the skin, then switch skins on.
void tst_SkinContrast::ChooseSkin(const QString& theme)
{
    // Without a break, the last window with this name is used.
    QWidget* found = nullptr;
    for (QWidget* window : m_app->Windows().All()) {
        if (window->objectName() == QLatin1String("TForm_mainset")) {
            found = window;
        }
    }
    auto* dialog = qobject_cast<app::TForm_mainset*>(found);
    QVERIFY(dialog != nullptr);
    dialog->SetMessageBox([](const QString&) {});
    dialog->show();
    auto* skins = testing::FindControl<QComboBox>(*dialog, QStringLiteral("cbb_skin"));
    QVERIFY(skins->findText(theme) >= 0);
    skins->setCurrentIndex(skins->findText(theme));
    auto* on = testing::FindControl<app::OnOffSwitch>(*dialog, QStringLiteral("sSlider_skin"));
    // Clicks only when the switch is off, so a switch that is already on is not turned off.
    if (!on->IsOn()) {
        on->click();
    }
    QVERIFY(m_app->MainWindow().SkinEnabled());
    QCOMPARE(m_app->MainWindow().SkinName(), theme);
}

QList<QWidget*> tst_SkinContrast::AllWindows()
{
    // The main, replay and link-state windows are listed first, then every window of
    // Windows().All().
    QList<QWidget*> windows{&m_app->MainWindow(), &m_app->ReplayWindow(), &m_app->LinkStateWindow()};
    for (QWidget* window : m_app->Windows().All()) {
        windows << window;
    }
    return windows;
}

void tst_SkinContrast::everyWindowReadable_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addRow("light") << app::kLightTheme;
    QTest::addRow("dark") << app::kDarkTheme;
}

// Every text of every window, in both skins, stands out from what is painted behind it by at least
// 4.5:1, and every check box and radio button shows its box against the window (3:1).
void tst_SkinContrast::everyWindowReadable()
{
    QFETCH(QString, theme);
    Build();
    ChooseSkin(theme);
    for (QWidget* window : AllWindows()) {
        window->show();
    }
    // Processing events after showing everything lets layout and polish finish before the windows
    // are grabbed.
    QApplication::processEvents();

    QStringList faults;
    int texts = 0;
    int indicators = 0;
    for (QWidget* window : AllWindows()) {
        // Converting to RGB32 gives every pixel an opaque value, so equal colours count as the
        // same hash key in Background.
        const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            // A dialog the window owns is a window of its own, walked by itself.
            if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled() || w->width() < 4 ||
                w->height() < 4) {
                continue;
            }
            const QPoint offset = w->mapTo(window, QPoint(0, 0));
            for (const TextPlace& place : TextsOf(*w)) {
                const QRect area = place.area.translated(offset);
                // Areas under 2 pixels give too few pixels to tell background from text.
                if (area.width() < 2 || area.height() < 2) {
                    continue;
                }
                ++texts;
                // Inside a text's own rectangle the background usually covers more pixels than the
                // glyphs, so the most common colour is taken as what lies behind the text.
                const QColor behind = Background(image, area);
                const double ratio = Contrast(place.colour, behind);
                if (ratio < 4.5) {
                    faults << QStringLiteral("%1: text %2 on %3, %4:1")
                                  .arg(Describe(*window, *w, place), place.colour.name(), behind.name())
                                  .arg(ratio, 0, 'f', 2);
                }
            }
            const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
            if (check || qobject_cast<QRadioButton*>(w) != nullptr) {
                ++indicators;
                QStyleOptionButton option;
                option.initFrom(w);
                const QRect box =
                    w->style()
                        ->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                         &option, w)
                        .translated(offset);
                // The whole widget's dominant colour stands for the window behind the box; a
                // single pixel of the box reaching 3:1 against it is enough.
                const QColor around = Background(image, QRect(offset, w->size()));
                const double ratio = StrongestContrast(image, box, around);
                if (ratio < 3) {
                    faults << QStringLiteral("%1/%2: indicator hardly seen on %3, %4:1")
                                  .arg(window->objectName(), w->objectName(), around.name())
                                  .arg(ratio, 0, 'f', 2);
                }
            }
        }
    }
    // These minimum counts keep the test from passing when windows failed to show or nearly every
    // widget was skipped.
    QVERIFY(texts > 300);
    QVERIFY(indicators > 50);
    for (const QString& fault : faults) {
        // Every fault is printed before the single check, so one run lists all problems instead of
        // stopping at the first.
        qWarning().noquote() << fault;
    }
    QVERIFY2(
        faults.isEmpty(),
        qPrintable(
            QStringLiteral("%1 of %2 texts and indicators hard to read").arg(faults.size()).arg(texts + indicators)));
}

QTEST_MAIN(tst_SkinContrast)
#include "tst_skin_contrast.moc"
