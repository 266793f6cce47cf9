/*
 * Reads the link buttons' addresses from an INI file, each key falling back to the struct's
 * default when it is absent, and opens an address only after WebUrl accepts it as an http or https
 * URL with a host.
 */
#include "app/web_addresses.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "app/main_settings.h"
#include "platform/ini_file.h"

namespace telsoren::app {

WebAddresses LoadWebAddresses(const platform::IniFile& ini)
{
    const QString section = QStringLiteral("网址");
    WebAddresses a;
    a.site = ini.ReadString(section, QStringLiteral("官网"), a.site);
    a.forum = ini.ReadString(section, QStringLiteral("论坛"), a.forum);
    a.shop = ini.ReadString(section, QStringLiteral("淘宝"), a.shop);
    a.news = ini.ReadString(section, QStringLiteral("最新信息"), a.news);
    return a;
}

WebAddresses LoadWebAddresses(const QString& settingsFolder)
{
    return LoadWebAddresses(platform::IniFile(QDir(settingsFolder).filePath(QLatin1String(kMainSettingsFile))));
}

QUrl WebUrl(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return {};
    }
    return url;
}

bool OpenUrl(const QString& address)
{
    const QUrl url = WebUrl(address);
    return !url.isEmpty() && QDesktopServices::openUrl(url);
}

}  // namespace telsoren::app
