/*
 * Loads the help text from the application's resources, fills in the web addresses and shows it
 * read-only in one text browser. After the text is set, MarkLinks turns every http or https
 * address into an anchor, and SetCodeFont gives a fixed-pitch font to everything after the
 * example-code start marker. MarkLinks runs again whenever the palette changes, so the links take
 * the new skin's link colour. A clicked link never navigates the browser itself; it goes to the
 * replaceable opener.
 */
#include "app/help_window.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QTextCursor>
#include <QVBoxLayout>

namespace telsoren::app {

// Marker lines inside the help text; SetCodeFont looks for the start marker and formats from its
// end to the end of the document.
const QString TForm_help::kCodeStart = QStringLiteral("■■■■■■示例代码■■■■■■");
const QString TForm_help::kCodeEnd = QStringLiteral("■■■■■■示例代码结束■■■■■■");

// A missing or unreadable resource gives an empty text. Every occurrence of each placeholder is
// replaced, not only the first.
QString TForm_help::HelpText(const WebAddresses& addresses)
{
    QFile file(QStringLiteral(":/help/help_text.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("%SITE%"), addresses.site);
    text.replace(QLatin1String("%FORUM%"), addresses.forum);
    text.replace(QLatin1String("%SHOP%"), addresses.shop);
    text.replace(QLatin1String("%NEWS%"), addresses.news);
    return text;
}

TForm_help::TForm_help(const WebAddresses& addresses) : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("TForm_help"));
    setWindowTitle(QStringLiteral("Telsoren地面站使用帮助"));
    resize(1100, 606);
    // The default opener; SetUrlOpener can replace it at any time because the click handler calls
    // through m_openUrl.
    m_openUrl = [](const QString& address) { OpenUrl(address); };

    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("redt_help"));
    // Link clicks must not load the target inside this widget; they arrive only through
    // anchorClicked, which hands them to m_openUrl.
    m_text->setOpenLinks(false);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setPlainText(HelpText(addresses));
    // Links and the code font can only be applied once the plain text is in the document.
    MarkLinks();
    SetCodeFont();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);

    // A link that cannot be opened does nothing.
    connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { m_openUrl(url.toString()); });
}

// A new skin arrives as a change of the application's palette.
bool TForm_help::event(QEvent* event)
{
    // Both the application-wide and the widget's own palette change lead here, so the anchors are
    // recoloured for either.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        MarkLinks();
    }
    return QWidget::event(event);
}

// Every web address in the text becomes a link to itself, drawn in the skin's link colour.
void TForm_help::MarkLinks()
{
    // The path stops at whitespace, full-width comma, full stop, enumeration comma, semicolon and
    // either closing parenthesis, so an address at the end of a sentence does not swallow the
    // punctuation after it.
    static const QRegularExpression address(
        QStringLiteral("https?://[A-Za-z0-9.-]+(?::[0-9]+)?(?:/[^\\s，。、；）)]*)?"));
    QTextDocument* document = m_text->document();
    QTextCursor found = document->find(address);
    while (!found.isNull()) {
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(found.selectedText());
        link.setForeground(QApplication::palette(m_text).color(QPalette::Link));
        link.setFontUnderline(true);
        found.mergeCharFormat(link);
        // Searching from the previous match continues after its selection, so each address is
        // formatted once and the loop ends when no match is left.
        found = document->find(address, found);
    }
}

// The example code keeps its indentation only in a fixed-pitch font.
void TForm_help::SetCodeFont()
{
    QTextDocument* document = m_text->document();
    QTextCursor start = document->find(kCodeStart);
    if (start.isNull()) {
        return;
    }
    QTextCursor code(document);
    code.setPosition(start.selectionEnd());
    code.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QTextCharFormat fixed;
    // The system's fixed font comes first; the two CJK monospace families are fallbacks for glyphs
    // it lacks, so Chinese text in the example keeps the same column widths.
    fixed.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                           QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC")});
    code.mergeCharFormat(fixed);
}

}  // namespace telsoren::app
