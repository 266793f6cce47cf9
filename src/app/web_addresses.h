#pragma once

#include <QString>
#include <QUrl>

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::app {

// The maker's pages that the link buttons open. They are settings: section "网址" of MAINSET.INI
// overrides the defaults, and nothing writes them back.
struct WebAddresses {
    QString site = QStringLiteral("https://www.marudi.example");
    QString forum = QStringLiteral("https://bbs.marudi.example");
    QString shop = QStringLiteral("https://shop.marudi.example");
    QString news = QStringLiteral("https://www.marudi.example/news/");
};

WebAddresses LoadWebAddresses(const platform::IniFile& ini);
// The same from MAINSET.INI in the settings folder.
WebAddresses LoadWebAddresses(const QString& settingsFolder);

// The address as a web address, or an empty URL when it is anything else. The addresses come from a file
// the user may edit; a file path or another scheme would hand the desktop any file or program to open.
QUrl WebUrl(const QString& address);

// Opens a web address (http or https) with the desktop's default handler; false when the address is not
// one, or nothing could open it.
bool OpenUrl(const QString& address);

}  // namespace telsoren::app
