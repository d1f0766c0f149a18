#include "client/BoundedCookieJar.h"

#include <QHash>
#include <QNetworkCookie>

bool BoundedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QList<QNetworkCookie> fitting;
    for (const QNetworkCookie &cookie : cookieList)
        if (cookie.name().size() + cookie.value().size() <= MaxCookieBytes)
            fitting << cookie;
    const bool added = QNetworkCookieJar::setCookiesFromUrl(fitting, url);

    // The jar keeps cookies in the order they came: the front is the oldest.
    QList<QNetworkCookie> cookies = allCookies();
    QHash<QString, int> perDomain;
    for (const QNetworkCookie &c : cookies)
        ++perDomain[c.domain()];
    QList<QNetworkCookie> kept;
    qsizetype total = cookies.size();
    for (const QNetworkCookie &c : cookies) {
        int &count = perDomain[c.domain()];
        if (count > MaxPerDomain || total > MaxCookies) {
            --count;
            --total;
            continue;
        }
        kept << c;
    }
    if (kept.size() != cookies.size())
        setAllCookies(kept);
    return added;
}
