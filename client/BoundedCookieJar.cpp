/*
 * Bounds a Qt cookie jar at both ends. On the way in, oversized cookies are dropped before the
 * base class stores the rest, and the whole jar is then trimmed from its oldest end. On the way
 * out, the header's length is worked out and the oldest matching cookies are left out of that one
 * request, while the jar keeps them.
 */
#include "client/BoundedCookieJar.h"

#include <QHash>
#include <QNetworkCookie>
#include <QSet>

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
    // Counts fall as cookies are dropped, so trimming stops at the limit: with 52 cookies for one
    // domain the two oldest go and 50 stay.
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

QList<QNetworkCookie> BoundedCookieJar::cookiesForUrl(const QUrl &url) const
{
    QList<QNetworkCookie> cookies = QNetworkCookieJar::cookiesForUrl(url);
    // Qt writes them as "Cookie: a=1; b=2\r\n".
    static constexpr qsizetype LineBytes = sizeof("Cookie: \r\n") - 1;
    static constexpr qsizetype SeparatorBytes = sizeof("; ") - 1;
    auto bytesOf = [](const QNetworkCookie &c) { return c.name().size() + 1 + c.value().size() + SeparatorBytes; };
    // bytesOf adds a separator for every cookie, one more than is written, so one is taken off
    // first. For a=1 and b=2: 10 - 2 + 5 + 5 = 18 bytes.
    qsizetype bytes = LineBytes - SeparatorBytes;
    for (const QNetworkCookie &c : std::as_const(cookies))
        bytes += bytesOf(c);
    if (bytes <= MaxHeaderBytes)
        return cookies;

    // The jar keeps cookies in the order they came: leave out the oldest.
    auto idOf = [](const QNetworkCookie &c) { return c.name() + '\0' + c.domain().toUtf8() + '\0' + c.path().toUtf8(); };
    QHash<QByteArray, qsizetype> sentBytes;
    for (const QNetworkCookie &c : std::as_const(cookies))
        sentBytes.insert(idOf(c), bytesOf(c));
    QSet<QByteArray> leftOut;
    const QList<QNetworkCookie> all = allCookies();
    // The base class sorts its matches by path length, so age has to be read from the full jar;
    // cookies not meant for this URL are passed over.
    for (auto c = all.cbegin(); c != all.cend() && bytes > MaxHeaderBytes; ++c) {
        const QByteArray id = idOf(*c);
        const auto sent = sentBytes.constFind(id);
        if (sent == sentBytes.cend())
            continue;
        bytes -= *sent;
        leftOut.insert(id);
    }
    cookies.removeIf([&](const QNetworkCookie &c) { return leftOut.contains(idOf(c)); });
    return cookies;
}
