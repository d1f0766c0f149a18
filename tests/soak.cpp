// zavik-soak: drives the real service client through N operations against
// the stand-in service's logic behind a transport that injects faults, and
// checks every outcome, the number of requests in flight, and memory.
#include "devservice/DevService.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/ResidentMemory.h"
#include "client/ServiceClient.h"
#include "tests/support/TestKeys.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

using namespace TestKeys;

namespace {

// The order matters twice: faultName() uses the value as an array index, and next() computes a
// fault from 1 to 8 and casts it.
enum class Fault { None, Delay, Refuse, CloseMidBody, ServerError, NotHex, Oversize, WrongKey, DuplicateClose };
// Empty stands for an operation that ended without an answer text; finish() derives it from a
// reply signal whose text is empty.
enum class Outcome { Reply, Empty, Error };

const char *faultName(Fault f)
{
    static const char *names[] = {"none", "delay", "refuse", "close mid-body", "5xx", "not-hex",
                                  "oversize", "wrong key", "duplicate close"};
    return names[int(f)];
}

class Soak : public QObject
{
public:
    Soak(int operations, quint32 seed)
        : m_total(operations), m_rng(seed), m_service(MutualKey, PassPhrase), m_client(settingsFor(m_front.url()))
    {
        m_front.keepRequests = false;
        m_front.responder = [this](const RecordedRequest &r) { return respond(r); };
        // Two seconds is far above the longest injected delay of 119 ms, so a delayed reply still
        // counts as a normal one.
        m_client.exchange().setTransferTimeout(2000);
        connect(&m_client, &ServiceClient::replyReceived, this,
                [this](Operation, const QString &reply) { finish(Outcome::Reply, reply); });
        connect(&m_client, &ServiceClient::operationFailed, this,
                [this](Operation, const QString &message) { finish(Outcome::Error, message); });
    }

    void start()
    {
        // The first operation runs without a fault and comes on top of the requested number.
        m_fault = Fault::None;
        m_client.GetZAvikSeSsL();
    }

    int wrong() const { return m_wrong; }
    int maxInFlight() const { return m_front.maxInFlight; }
    double rssGrowth() const { return m_rssEnd - m_rssWarm; }
    int done() const { return m_done; }

private:
    CannedReply respond(const RecordedRequest &request)
    {
        // The service handles the request whatever the fault, so its state moves on even when the
        // client never gets the answer.
        const DevService::Answer answer = m_service.answerBody(request.body);
        m_lastAnswer = answer.json;
        const QByteArray good = m_service.encrypt(answer.json);
        CannedReply r = CannedReply::http(200, good);
        switch (m_fault) {
        case Fault::None:
        // While refusing, nothing listens, so no request should get here; the case keeps the
        // switch complete.
        case Fault::Refuse:
            break;
        case Fault::Delay:
            r.delayMs = int(m_rng.bounded(20, 120));
            break;
        case Fault::CloseMidBody:
            // Announces 64 bytes more than are sent and then closes, so the body ends before its
            // stated length.
            r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(good.size() + 64) + "\r\n\r\n" + good;
            r.close = true;
            break;
        case Fault::ServerError:
            // The upper bound is exclusive: the status is 500 to 503. The body is a valid answer,
            // so only the status marks the failure.
            r = CannedReply::http(int(m_rng.bounded(500, 504)), good);
            break;
        case Fault::NotHex:
            r = CannedReply::http(200, "<html><body>Service unavailable</body></html>");
            break;
        case Fault::Oversize:
            // Each 'A' is a hex digit, so what sets this body apart is its length, 4096 bytes over
            // the limit, and not a bad character.
            r = CannedReply::http(200, QByteArray(Transport::MaxReplyBytes + 4096, 'A'));
            break;
        case Fault::WrongKey:
            r = CannedReply::http(200, m_wrongKeyBody);
            break;
        case Fault::DuplicateClose:
            // No bytes at all, then a close: the client sees the connection end without a status
            // line.
            r = CannedReply();
            r.close = true;
            break;
        }
        return r;
    }

    // Only a body that is not hex must surface as an error; the remaining faults must look like an
    // empty answer.
    Outcome expected() const
    {
        switch (m_fault) {
        case Fault::None:
        case Fault::Delay:
            return Outcome::Reply;
        case Fault::NotHex:
            return Outcome::Error;
        default:
            return Outcome::Empty;
        }
    }

    void finish(Outcome outcome, const QString &text)
    {
        if (m_fault == Fault::Refuse)
            m_front.setRefusing(false);
        // The client cannot tell a missing answer from an empty one.
        if (outcome == Outcome::Reply && text.isEmpty())
            outcome = Outcome::Empty;
        bool ok = outcome == expected();
        if (ok && outcome == Outcome::Reply)
            ok = text == m_lastAnswer;
        if (ok && outcome == Outcome::Error)
            ok = text.contains(QLatin1String("is a web page"));
        if (!ok) {
            ++m_wrong;
            std::fprintf(stderr, "soak: operation %d with fault \"%s\" ended wrongly: %s\n", m_done,
                         faultName(m_fault), qPrintable(text.left(200)));
        }
        ++m_done;
        if (m_done == std::max(100, m_total / 10))
            m_rssWarm = residentMiB();
        if (m_done > m_total) {
            m_rssEnd = residentMiB();
            QCoreApplication::quit();
            return;
        }
        // Let the client finish its bookkeeping before the next operation.
        QTimer::singleShot(0, this, [this] { next(); });
    }

    void next()
    {
        const quint32 roll = m_rng.bounded(100);
        // Rolls 0 to 59 mean no fault; the 40 others spread evenly over eight faults, five rolls
        // each. A roll of 73 gives 1 + 13 % 8 = 6, which is Oversize.
        m_fault = roll < 60 ? Fault::None : static_cast<Fault>(1 + (roll - 60) % 8);
        if (m_fault == Fault::Refuse)
            m_front.setRefusing(true);
        // Only eight user names, so registrations and logins keep meeting names used earlier in
        // the run.
        const QString user = QStringLiteral("user%1").arg(m_rng.bounded(8));
        const QString pwd = QStringLiteral("pw-") + user;
        switch (m_rng.bounded(7)) {
        case 0:
            m_client.UserReg({user, pwd, pwd, {}, {}, {}, {}, {}, {}, {}});
            break;
        case 1:
            m_client.UserLogin(user, pwd);
            break;
        case 2:
            m_client.UserTimeOut();
            break;
        case 3:
            m_client.GetLgInfo();
            break;
        case 4:
            m_client.UserChangePwd(user, pwd, pwd, pwd);
            break;
        case 5:
            m_client.UserLogout();
            break;
        default:
            m_client.RemoteLogout(user, pwd);
            break;
        }
    }

    const int m_total;
    QRandomGenerator m_rng;
    // Declared before m_client, whose settings are built from this server's address; members are
    // initialised in this order.
    RawHttpServer m_front;
    DevService m_service;
    ServiceClient m_client;
    const QByteArray m_wrongKeyBody = encrypted(QStringLiteral("{\"code\":\"100\",\"msg\":\"under another key\"}"),
                                                QStringLiteral("NotTheSharedPhrase"));
    Fault m_fault = Fault::None;
    QString m_lastAnswer;
    int m_done = 0;
    int m_wrong = 0;
    double m_rssWarm = 0;
    double m_rssEnd = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The faults are on purpose: their lines would bury the summary.
    QLoggingCategory::setFilterRules(QStringLiteral("zavik.network.warning=false"));
    const int operations = argc > 1 ? std::max(1, atoi(argv[1])) : 3000;
    // Passing a printed seed as the second argument repeats the same random choices of faults and
    // operations.
    const quint32 seed = argc > 2 ? quint32(strtoul(argv[2], nullptr, 10)) : QRandomGenerator::system()->generate();
    std::printf("soak: seed %u\n", seed);

    Soak soak(operations, seed);
    // Bounded in time as well as in count.
    QTimer::singleShot(std::max(60, operations / 10) * 1000, &app, [] {
        std::fprintf(stderr, "soak: time limit reached\n");
        QCoreApplication::exit(3);
    });
    // Queued so that the first call is made once the event loop runs.
    QTimer::singleShot(0, &soak, [&soak] { soak.start(); });
    const int status = app.exec();

#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine: resident size says nothing here.
    const bool measuresMemory = false;
#else
    const bool measuresMemory = true;
#endif
    std::printf("soak: %d operations, %d wrong outcomes, max in flight %d, rss growth %.1f MiB%s\n",
                soak.done() - 1, soak.wrong(), soak.maxInFlight(), soak.rssGrowth(),
                measuresMemory ? "" : " (not judged under AddressSanitizer)");
    if (status != 0)
        return status;
    const bool flat = !measuresMemory || soak.rssGrowth() < 8.0;
    // Exactly 1 is required: more means that requests overlapped, and 0 that none ever arrived.
    return soak.wrong() == 0 && soak.maxInFlight() == 1 && flat ? 0 : 1;
}
