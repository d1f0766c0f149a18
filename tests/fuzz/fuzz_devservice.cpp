// The stand-in service's request parsing: any body, and any envelope, gets a
// JSON reply with a code.
#include "devservice/DevService.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

// Builds the application object and the service on the first call and keeps both for later inputs.
// The arguments are static because QCoreApplication holds on to argc and argv.
DevService *service()
{
    static int argc = 1;
    static char name[] = "fuzz_devservice";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static DevService instance(QStringLiteral("0123456789abcdef0123456789abcdef"),
                               QStringLiteral("FuzzPassPhrase2026"));
    return &instance;
}

// Text that is not a JSON object, and a code that is a number, both read as an empty string here
// and abort.
void requireCode(const QString &json)
{
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    if (o.value(QStringLiteral("code")).toString().isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    requireCode(service()->answerBody(raw).json);
    // The same bytes go in as a bare envelope, so the envelope parser is reached without a body
    // that decrypts.
    requireCode(service()->answerEnvelope(QString::fromUtf8(raw)).json);
    return 0;
}
