// A reference for start-up and memory: the same window written the
// straightforward way with plain Qt. The same form and window icon, the font
// the window asks for set directly, one QNetworkAccessManager POST at start;
// shown once the reply is in the text box.
#include "bench/WindowProbe.h"
#include "ui_FormMain.h"

#include <QApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_plain_qt URL BODY\n");
        return 2;
    }
    QWidget window;
    Ui::TFrmMain ui;
    ui.setupUi(&window);
    window.setFixedSize(610, 457);
    window.setWindowIcon(QIcon(QStringLiteral(":/zavik/zavik.png")));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    window.setFont(font);

    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromLocal8Bit(argv[1])));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager.post(request, QByteArray(argv[2]));
    bool answered = false;
    QObject::connect(reply, &QNetworkReply::finished, &window, [&] {
        ui.Memo1->setPlainText(QString::fromUtf8(reply->readAll()));
        answered = true;
    });
    window.show();
    WindowProbe::reportWhenExposed(window, [&] { return answered; });
    return app.exec();
}
