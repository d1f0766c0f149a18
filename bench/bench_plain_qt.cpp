// A reference for start-up and memory: the same window written the
// straightforward way with plain Qt. The same Designer form, the window icon
// set from its file, the font the program draws with set before the form,
// one QNetworkAccessManager POST at start; shown once the reply has been
// painted in the text box.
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
    window.setWindowIcon(QIcon(QStringLiteral(":/zavik/zavik.png")));
    Ui::TFrmMain ui;
    ui.setupUi(&window);
    window.setFixedSize(610, 457);
    QObject::connect(reply, &QNetworkReply::finished, &window, [&] { ui.Memo1->setPlainText(QString::fromUtf8(reply->readAll())); });
    WindowProbe::reportWhenPainted(ui.Memo1->viewport(), [&] { return !ui.Memo1->document()->isEmpty(); });
    window.show();
    return app.exec();
}
