// A reference for start-up and memory: the same window written the
// straightforward way with plain Qt, as a person would: the handshake POST
// with one QNetworkAccessManager, then the window, the same Designer form
// and the font the program draws with, shown with the reply in its text box
// (one paint); no window icon.
#include "bench/WindowProbe.h"
#include "ui_FormMain.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_plain_qt URL BODY FONT-FAMILY\n");
        return 2;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromLocal8Bit(argv[1])));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager.post(request, QByteArray(argv[2]));

    QWidget window;
    QFont font(QString::fromLocal8Bit(argv[3]));
    font.setPixelSize(13);
    window.setFont(font);
    Ui::TFrmMain ui;
    ui.setupUi(&window);
    window.setFixedSize(610, 457);
    WindowProbe::reportWhenSettled(&window, [&] { return !ui.Memo1->document()->isEmpty(); });
    QObject::connect(reply, &QNetworkReply::finished, &window, [&] {
        ui.Memo1->setPlainText(QString::fromUtf8(reply->readAll()));
        window.show();
    });
    return app.exec();
}
