#pragma once

#include <QNetworkCookieJar>

// A cookie jar with the limits browsers keep (RFC 6265, 6.1): a size cap per
// cookie, a count per domain and in all; past a count the oldest go first.
// A service that sets cookies without end cannot grow every later request.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT

public:
    static constexpr int MaxCookieBytes = 4096;
    static constexpr int MaxPerDomain = 50;
    static constexpr int MaxCookies = 3000;

    using QNetworkCookieJar::QNetworkCookieJar;

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;
};
