// Start-up, memory, responsiveness and the cost of one exchange, each
// measured side by side with a reference in the same run, on 127.0.0.1.
#include "tests/support/DevServiceProcess.h"
#include "tests/support/RawHttpServer.h"
#include "client/ServiceClient.h"
#include "client/Trace.h"
#include "app/TFrmMain.h"
#include "protocol/Protocol.h"
#include "tests/support/TestKeys.h"
#include "ui_FormMain.h"

#include <openssl/des.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <sched.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace TestKeys;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A loopback HTTP server on its own thread, so its work does not run on
// the measured thread.
class ServerThread : public QThread
{
public:
    ServerThread(QByteArray body, int delayMs) : m_body(std::move(body)), m_delayMs(delayMs) { start(); }
    ~ServerThread() override
    {
        quit();
        wait();
    }
    QUrl url()
    {
        m_ready.acquire();
        m_ready.release();
        return m_url;
    }

protected:
    void run() override
    {
        RawHttpServer server;
        server.keepRequests = false;
        server.responder = [this](const RecordedRequest &) {
            CannedReply r = CannedReply::http(200, m_body);
            r.delayMs = m_delayMs;
            return r;
        };
        m_url = server.url();
        m_ready.release();
        exec();
    }

private:
    QByteArray m_body;
    int m_delayMs;
    QUrl m_url;
    QSemaphore m_ready;
};

// The CPU the exchange runs on: ZAVIK_BENCH_CPU, else the last this process may use.
void pinToOneCpu()
{
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    int cpu = qEnvironmentVariableIntValue("ZAVIK_BENCH_CPU");
    if (!qEnvironmentVariableIsSet("ZAVIK_BENCH_CPU"))
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &allowed))
                cpu = i;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

struct ProbeResult
{
    double settledMs = 0;
    double exitMs = 0;
    double rssMiB = 0;
    double dirtyMiB = 0;
    bool ok = false;
};

// The probes run on the same four CPUs, so that a thread pool sized by the
// CPU count is the same size for every program.
constexpr int ProbeCpus = 4;

// Where the probes show their windows: offscreen (no display server, and
// so no window icon or cursor ever made), and the display servers people
// use, when scripts/bench has started them: X11 (Xvfb, no window manager)
// and Wayland (weston's headless back end).
struct Platform
{
    QString name;
    QProcessEnvironment env;
};

std::vector<Platform> platforms()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    std::vector<Platform> all;
    QProcessEnvironment offscreen = system;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    offscreen.remove(QStringLiteral("DISPLAY"));
    offscreen.remove(QStringLiteral("WAYLAND_DISPLAY"));
    all.push_back({QStringLiteral("offscreen"), offscreen});
    if (const QString display = system.value(QStringLiteral("ZAVIK_BENCH_X11_DISPLAY")); !display.isEmpty()) {
        QProcessEnvironment x11 = offscreen;
        x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        x11.insert(QStringLiteral("DISPLAY"), display);
        all.push_back({QStringLiteral("x11"), x11});
    }
    if (const QString display = system.value(QStringLiteral("ZAVIK_BENCH_WAYLAND_DISPLAY")); !display.isEmpty()) {
        QProcessEnvironment wayland = offscreen;
        wayland.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        all.push_back({QStringLiteral("wayland"), wayland});
    }
    return all;
}

ProbeResult runProbe(const Platform &platform, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(platform.env);
    process.setChildProcessModifier([] {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        for (int i = 0; i < ProbeCpus; ++i)
            CPU_SET(i, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
    });
    QElapsedTimer timer;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const long long startNs = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec;
    timer.start();
    process.start(program, arguments);
    ProbeResult result;
    // "settled" the end of the window's last paint with what it must show;
    // the memory, read after it, on the next line.
    bool settled = false;
    while (process.canReadLine() || process.waitForReadyRead(20000)) {
        const QByteArray line = process.readLine();
        if (line.startsWith("settled t=")) {
            result.settledMs = double(line.trimmed().mid(10).toLongLong() - startNs) / 1e6;
            settled = true;
        } else if (settled && line.startsWith("memory rss=")) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            result.rssMiB = fields.value(1).mid(4).toDouble();
            result.dirtyMiB = fields.value(2).mid(6).toDouble();
            result.ok = true;
            break;
        }
    }
    process.waitForFinished(20000);
    result.exitMs = double(timer.nsecsElapsed()) / 1e6;
    return result;
}

struct Series
{
    std::vector<double> settled, exit, rss, dirty;
    void add(const ProbeResult &r)
    {
        settled.push_back(r.settledMs);
        exit.push_back(r.exitMs);
        rss.push_back(r.rssMiB);
        dirty.push_back(r.dirtyMiB);
    }
};

void startupAndMemory(int runs, const Platform &platform)
{
    DevServiceProcess service(QStringLiteral(ZAVIK_DEVSERVICE_PATH));
    if (!service.start()) {
        std::fprintf(stderr, "bench: zavik-devservice did not start.\n");
        return;
    }
    // The probe reads the same file, with the address added.
    const QString url = service.baseUrl().toString() + QStringLiteral("app.php?appid=10000001&m=fedcba9876543210fedcba9876543210");
    const QString config = service.configPath();
    QFile file(config);
    file.open(QIODevice::Append);
    file.write(QStringLiteral("url = %1\n").arg(url).toUtf8());
    file.close();
    // Ours starts as from the desktop, without arguments: its settings in
    // the default place, under a config folder of the bench's own.
    QTemporaryDir configHome;
    QDir(configHome.path()).mkpath(QStringLiteral("zavik"));
    QFile::copy(config, configHome.filePath(QStringLiteral("zavik/zavik.conf")));
    QFile::setPermissions(configHome.filePath(QStringLiteral("zavik/zavik.conf")), QFile::ReadOwner | QFile::WriteOwner);
    Platform asFromTheDesktop = platform;
    asFromTheDesktop.env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.path());
    // The plain program posts a handshake the service answers.
    const Envelope::Common common{QString(), EnvelopeDate(QDateTime::currentDateTime()), MutualKey, GetSzStr(9)};
    const QByteArray body = BodyCodec::requestBody(
        BodyCodec(PassPhrase).requestData(*Envelope::build(specOf(Operation::Handshake), common, {})));

    // The family the window draws with, which the plain program sets too.
    const QString family = TFrmMain::windowFamily();
    Series ours, plain, label;
    // Ratios of each round's own figures: a change in the machine's load
    // meets the three programs of a round alike.
    std::vector<double> toPlain, toLabel, exitToPlain, rssToPlain, dirtyToPlain;
    for (int i = 0; i < runs; ++i) {
        // Round robin, each program first in turn.
        ProbeResult o, p, l;
        for (int k = 0; k < 3; ++k) {
            switch ((i + k) % 3) {
            case 0:
                o = runProbe(asFromTheDesktop, QStringLiteral(ZAVIK_PROBE_PATH), {});
                break;
            case 1:
                p = runProbe(platform, QStringLiteral(PLAIN_QT_PATH), {url, QString::fromLatin1(body), family});
                break;
            default:
                l = runProbe(platform, QStringLiteral(BARE_WINDOW_PATH), {});
                break;
            }
        }
        if (!o.ok || !p.ok || !l.ok) {
            std::fprintf(stderr, "bench: a start-up probe did not report on %s; is its platform plugin installed?\n",
                         qPrintable(platform.name));
            continue;
        }
        ours.add(o);
        plain.add(p);
        label.add(l);
        toPlain.push_back(o.settledMs / p.settledMs);
        toLabel.push_back(o.settledMs / l.settledMs);
        exitToPlain.push_back(o.exitMs / p.exitMs);
        rssToPlain.push_back(o.rssMiB / p.rssMiB);
        dirtyToPlain.push_back(o.dirtyMiB / p.dirtyMiB);
    }
    const QByteArray on = platform.name.toLatin1();
    std::printf("start-up (%s) on %d CPUs, %zu rounds, medians: exec to settled: zavik %.1f ms, plain Qt %.1f ms, "
                "CJK label %.1f ms; exec to exit: %.1f, %.1f, %.1f ms\n",
                on.constData(), ProbeCpus, ours.settled.size(), median(ours.settled), median(plain.settled),
                median(label.settled), median(ours.exit), median(plain.exit), median(label.exit));
    std::printf("at settled (%s), medians: resident zavik %.2f MiB, plain Qt %.2f MiB, CJK label %.2f MiB; "
                "private dirty %.2f, %.2f, %.2f MiB\n",
                on.constData(), median(ours.rss), median(plain.rss), median(label.rss), median(ours.dirty),
                median(plain.dirty), median(label.dirty));
    std::printf("start-up to settled (%s): ours/plain-qt = %.2f\n", on.constData(), median(toPlain));
    std::printf("start-up to settled (%s): ours/cjk-label = %.2f\n", on.constData(), median(toLabel));
    std::printf("start-up to exit (%s): ours/plain-qt = %.2f\n", on.constData(), median(exitToPlain));
    std::printf("memory at settled (%s): ours/plain-qt = %.3f\n", on.constData(), median(rssToPlain));
    std::printf("private dirty at settled (%s): ours/plain-qt = %.3f\n", on.constData(), median(dirtyToPlain));
}

// Lets the event loop run for a while: past a first paint, or a clear.
void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A 1 ms timer on this thread, keeping the largest gap between its ticks:
// how long the thread was away from its event loop.
class GapProbe
{
public:
    GapProbe()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_maxGapNs = std::max(m_maxGapNs, now - m_lastNs);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_lastNs = m_maxGapNs = 0;
        m_clock.start();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    qint64 maxGapNs() const { return m_maxGapNs; }
    qint64 sinceLastTickNs() const { return m_clock.nsecsElapsed() - m_lastNs; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_maxGapNs = 0;
};

// Ends a loop once `area` has been painted while its text box holds text.
class ShownWatch : public QObject
{
public:
    ShownWatch(QPlainTextEdit *memo, QEventLoop *loop) : m_memo(memo), m_loop(loop)
    {
        memo->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_memo->document()->isEmpty())
            QTimer::singleShot(0, m_loop, &QEventLoop::quit);
        return false;
    }

private:
    QPlainTextEdit *m_memo;
    QEventLoop *m_loop;
};

// The longest the window's thread is away from its event loop between the
// request and the paint that shows the reply: a 1 ms timer's largest gap.
double longestStall(QPlainTextEdit *memo, const std::function<void()> &send)
{
    memo->clear();
    settle(50);
    QEventLoop loop;
    ShownWatch watch(memo, &loop);
    GapProbe probe;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    probe.start();
    send();
    loop.exec();
    probe.stop();
    // The paint that showed the reply counts too.
    return double(std::max(probe.maxGapNs(), probe.sinceLastTickNs())) / 1e6;
}

void largeReplyStall(int rounds)
{
    // Lines of 64 characters, as many as keep the encrypted reply within 1 MiB.
    constexpr int LineChars = 64;
    QString text;
    while (2 * (text.size() + LineChars + 2 + 8) <= Transport::MaxReplyBytes)
        text += QString(LineChars, QChar(char16_t(u'a' + text.size() % 26))) + QStringLiteral("\r\n");
    const QByteArray body = encrypted(text);
    ServerThread server(body, 0);
    const QUrl url = server.url();

    ServiceClient client(settingsFor(url));
    TFrmMain window(client);
    window.show();
    auto *oursMemo = window.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));

    // The plain program: the same form, the reply read whole, DES with
    // libcrypto block by block, the zero padding cut, the text set.
    QWidget plainWindow;
    QFont font(TFrmMain::windowFamily());
    font.setPixelSize(13);
    plainWindow.setFont(font);
    Ui::TFrmMain plainUi;
    plainUi.setupUi(&plainWindow);
    plainWindow.setFixedSize(610, 457);
    plainWindow.show();
    QNetworkAccessManager manager;
    const QByteArray key8 = GetDesKey8(PassPhrase).toLatin1();
    DES_cblock key;
    std::memcpy(key, key8.constData(), sizeof key);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    auto sendPlain = [&] {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = manager.post(request, QByteArray("data=x"));
        QObject::connect(reply, &QNetworkReply::finished, &plainWindow, [&, reply] {
            QByteArray data = QByteArray::fromHex(reply->readAll());
            for (qsizetype i = 0; i + 8 <= data.size(); i += 8)
                DES_ecb_encrypt(reinterpret_cast<const_DES_cblock *>(data.data() + i),
                                reinterpret_cast<DES_cblock *>(data.data() + i), &schedule, DES_DECRYPT);
            while (!data.isEmpty() && data.back() == '\0')
                data.chop(1);
            plainUi.Memo1->setPlainText(QString::fromUtf8(data));
            reply->deleteLater();
        });
    };
    settle(300);
    std::vector<double> ours, plain, ratios;
    longestStall(oursMemo, [&] { client.GetLgInfo(); });
    longestStall(plainUi.Memo1, sendPlain);
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(longestStall(oursMemo, [&] { client.GetLgInfo(); }));
        plain.push_back(longestStall(plainUi.Memo1, sendPlain));
        ratios.push_back(ours.back() / plain.back());
    }
    std::printf("a reply of %lld bytes (%lld lines of %d characters), %d rounds, medians: longest stall of the window "
                "zavik %.1f ms, plain Qt %.1f ms\n",
                static_cast<long long>(body.size()), static_cast<long long>(text.count(u'\n')), LineChars, rounds,
                median(ours), median(plain));
    std::printf("stall on a 1 MiB reply: ours/plain-qt = %.2f\n", median(ratios));
}

void responsiveness()
{
    ServerThread server(encrypted(QStringLiteral("{\"code\":\"100\",\"msg\":\"slow\"}")), 3000);
    ServiceClient client(settingsFor(server.url()));
    TFrmMain window(client);
    window.show();
    // Past the first paint: the probe measures the wait, not the start.
    settle(300);

    GapProbe probe;
    QEventLoop loop;
    QObject::connect(&client, &ServiceClient::replyReceived, &loop, &QEventLoop::quit);
    probe.start();
    client.GetLgInfo();
    loop.exec();
    probe.stop();
    std::printf("exchange against a 3 s service took %.0f ms; largest gap between 1 ms ticks %.2f ms\n",
                double(probe.elapsedNs()) / 1e6, double(probe.maxGapNs()) / 1e6);
    std::printf("ui stall during slow exchange: max %.0f ms\n", std::ceil(double(probe.maxGapNs()) / 1e6));
}

void exchangeCost(int blocks, int perBlock)
{
    // On one CPU, with every thread of this process (the server's and Qt's
    // HTTP threads start from here and inherit it): the figure is the work
    // of an exchange, not how soon a busy machine wakes a thread on another.
    cpu_set_t saved;
    sched_getaffinity(0, sizeof saved, &saved);
    pinToOneCpu();
    const QString reply = QStringLiteral("{\"code\":\"100\",\"msg\":\"heartbeat received\"}");
    ServerThread server(encrypted(reply), 0);
    const QUrl url = server.url();
    ServiceClient client(settingsFor(url));
    QNetworkAccessManager raw;
    const Envelope::Common common{QStringLiteral("T0KEN"), EnvelopeDate(QDateTime::currentDateTime()), MutualKey,
                                  GetSzStr(9)};
    const QByteArray body = BodyCodec::requestBody(
        BodyCodec(PassPhrase).requestData(*Envelope::build(specOf(Operation::Heartbeat), common, {})));

    auto oursBlock = [&] {
        QElapsedTimer t;
        QEventLoop loop;
        int left = perBlock;
        auto c = QObject::connect(&client, &ServiceClient::replyReceived, &loop, [&] {
            if (--left == 0)
                loop.quit();
            else
                client.UserTimeOut();
        });
        t.start();
        client.UserTimeOut();
        loop.exec();
        QObject::disconnect(c);
        return double(t.nsecsElapsed()) / 1e3 / perBlock;
    };
    auto rawBlock = [&] {
        QElapsedTimer t;
        QEventLoop loop;
        int left = perBlock;
        std::function<void()> send = [&] {
            QNetworkRequest request(url);
            request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            QNetworkReply *r = raw.post(request, body);
            QObject::connect(r, &QNetworkReply::finished, &loop, [&, r] {
                r->readAll();
                r->deleteLater();
                if (--left == 0)
                    loop.quit();
                else
                    send();
            });
        };
        t.start();
        send();
        loop.exec();
        return double(t.nsecsElapsed()) / 1e3 / perBlock;
    };
    oursBlock();
    rawBlock();
    // Short blocks, alternated, and the median of each pair's ratio: a
    // change in the machine's load meets both sides of a pair alike.
    std::vector<double> ours, rawTimes, ratios;
    for (int i = 0; i < blocks; ++i) {
        const bool oursFirst = i % 2 == 0;
        const double first = oursFirst ? oursBlock() : rawBlock();
        const double second = oursFirst ? rawBlock() : oursBlock();
        ours.push_back(oursFirst ? first : second);
        rawTimes.push_back(oursFirst ? second : first);
        ratios.push_back(ours.back() / rawTimes.back());
    }
    sched_setaffinity(0, sizeof saved, &saved);
    std::printf("one exchange on one CPU (%d pairs of blocks of %d, medians): zavik %.1f us, raw QNetworkAccessManager "
                "POST %.1f us\n",
                blocks, perBlock, median(ours), median(rawTimes));
    std::printf("exchange: ours/raw-qnam = %.2f\n", median(ratios));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    // As the program runs: the trace always kept for its window, not printed.
    installTraceOutput(false);
    // bench_app [ROUNDS] [startup|responsiveness|stall|exchange]...: all parts by default.
    int runs = 81;
    QStringList parts;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        bool number = false;
        const int n = argument.toInt(&number);
        if (number)
            runs = std::max(1, n);
        else
            parts << argument;
    }
    auto wanted = [&](const char *part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    if (wanted("startup"))
        for (const Platform &platform : platforms())
            startupAndMemory(runs, platform);
    if (wanted("responsiveness"))
        responsiveness();
    if (wanted("stall"))
        largeReplyStall(15);
    if (wanted("exchange"))
        exchangeCost(41, 100);
    return 0;
}
