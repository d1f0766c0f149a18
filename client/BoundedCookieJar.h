#pragma once

#include <QNetworkCookieJar>

// A cookie jar with the limits browsers keep (RFC 6265, 6.1): a size cap per
// cookie, a count per domain and in all; past a count the oldest go first.
// The Cookie header a request carries stays under what common servers take
// in one header line, the oldest cookies left out first. A service that
// sets cookies without end cannot grow every later request.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxCookieBytes = 4096;
    static constexpr int MaxPerDomain = 50;
    static constexpr int MaxCookies = 3000;
    // The whole "Cookie: ...\r\n" line.
    static constexpr int MaxHeaderBytes = 8 * 1024;

    using QNetworkCookieJar::QNetworkCookieJar;

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
};
