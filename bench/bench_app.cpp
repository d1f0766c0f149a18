// Start-up, memory, responsiveness and the cost of one exchange, each
// measured side by side with a reference in the same run, on 127.0.0.1.
#include "tests/support/DevServiceProcess.h"
#include "tests/support/RawHttpServer.h"
#include "client/ServiceClient.h"
#include "app/TFrmMain.h"
#include "protocol/Protocol.h"
#include "tests/support/TestKeys.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

struct ProbeResult
{
    double ms = 0;
    double rssMiB = 0;
    bool ok = false;
};

ProbeResult runProbe(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    ProbeResult result;
    while (process.waitForReadyRead(20000) || process.canReadLine()) {
        const QByteArray line = process.readLine();
        if (line.startsWith("shown rss=")) {
            result.ms = double(timer.nsecsElapsed()) / 1e6;
            result.rssMiB = line.mid(10).trimmed().toDouble();
            result.ok = true;
            break;
        }
    }
    process.waitForFinished(20000);
    return result;
}

void startupAndMemory(int runs)
{
    DevServiceProcess service(QStringLiteral(ZAVIK_DEVSERVICE_PATH));
    if (!service.start()) {
        std::fprintf(stderr, "bench: zavik-devservice did not start.\n");
        return;
    }
    // The probe reads the same file, with the address added.
    const QString config = service.configPath();
    QFile file(config);
    file.open(QIODevice::Append);
    file.write(QStringLiteral("url = %1app.php?appid=10000001&m=fedcba9876543210fedcba9876543210\n")
                   .arg(service.baseUrl().toString())
                   .toUtf8());
    file.close();

    std::vector<double> oursMs, bareMs, oursRss, bareRss;
    for (int i = 0; i < runs; ++i) {
        const ProbeResult ours = runProbe(QStringLiteral(ZAVIK_PROBE_PATH), {QStringLiteral("--config"), config});
        const ProbeResult bare = runProbe(QStringLiteral(BARE_WINDOW_PATH), {});
        if (!ours.ok || !bare.ok) {
            std::fprintf(stderr, "bench: a start-up probe did not report; is the offscreen platform plugin installed?\n");
            continue;
        }
        oursMs.push_back(ours.ms);
        bareMs.push_back(bare.ms);
        oursRss.push_back(ours.rssMiB);
        bareRss.push_back(bare.rssMiB);
    }

    std::printf("start-up (%zu runs each, median): zavik %.1f ms, bare window %.1f ms\n", oursMs.size(),
                median(oursMs), median(bareMs));
    std::printf("resident memory when shown (median): zavik %.1f MiB, bare window %.1f MiB\n",
                median(oursRss), median(bareRss));
    std::printf("start-up to window shown: ours/bare-window = %.2f (lower is better)\n", median(oursMs) / median(bareMs));
    std::printf("memory after handshake: ours/bare-window = %.2f (lower is better)\n", median(oursRss) / median(bareRss));
}

void responsiveness()
{
    ServerThread server(encrypted(QStringLiteral("{\"code\":\"100\",\"msg\":\"slow\"}")), 3000);
    ServiceClient client(settingsFor(server.url()));
    TFrmMain window(client);
    window.show();
    // Past the first paint: the probe measures the wait, not the start.
    {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
    });
    QEventLoop loop;
    QObject::connect(&client, &ServiceClient::replyReceived, &loop, &QEventLoop::quit);
    clock.start();
    probe.start();
    client.GetLgInfo();
    loop.exec();
    probe.stop();
    std::printf("exchange against a 3 s service took %.0f ms; largest gap between 1 ms ticks %.2f ms\n",
                double(clock.nsecsElapsed()) / 1e6, double(maxGap) / 1e6);
    std::printf("ui stall during slow exchange: max %.0f ms (lower is better)\n", std::ceil(double(maxGap) / 1e6));
}

void exchangeCost(int blocks, int perBlock)
{
    const QString reply = QStringLiteral("{\"code\":\"100\",\"msg\":\"heartbeat received\"}");
    ServerThread server(encrypted(reply), 0);
    const QUrl url = server.url();
    ServiceClient client(settingsFor(url));
    QNetworkAccessManager raw;
    const Envelope::Common common{QStringLiteral("T0KEN"), EnvelopeDate(QDateTime::currentDateTime()), MutualKey,
                                  GetSzStr(9)};
    const QByteArray body = BodyCodec::requestBody(
        BodyCodec(PassPhrase).requestData(*Envelope::build(specOf(Operation::Heartbeat), common, {}, nullptr)));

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
    std::vector<double> ours, rawTimes;
    for (int i = 0; i < blocks; ++i) {
        ours.push_back(oursBlock());
        rawTimes.push_back(rawBlock());
    }
    std::printf("one exchange (median of %d blocks of %d): zavik %.1f us, raw QNetworkAccessManager POST %.1f us\n",
                blocks, perBlock, median(ours), median(rawTimes));
    std::printf("cost of one exchange: ours/raw-qnam = %.2f (lower is better)\n", median(ours) / median(rawTimes));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 21;
    startupAndMemory(runs);
    responsiveness();
    exchangeCost(9, 300);
    return 0;
}
