// Build tool: writes the program's icon at the sizes window managers ask
// for as 32-bit ARGB pixels in a C++ source, so that the window's icon needs
// no image decoder, theme lookup or plugin at start.
//   zavik-icon-pixels OUT.cpp SIZE=PNG...
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zavik-icon-pixels OUT.cpp SIZE=PNG...\n");
        return 2;
    }
    QByteArray out = "// Made by zavik-icon-pixels from the package's icons; not edited by hand.\n"
                     "#include \"app/BuiltInIcon.h\"\n\n"
                     "namespace {\n\n";
    QByteArray table;
    for (int i = 2; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const qsizetype equals = argument.indexOf('=');
        const int size = argument.left(equals).toInt();
        QImageReader reader(QString::fromLocal8Bit(argument.mid(equals + 1)), "png");
        reader.setAutoDetectImageFormat(false);
        // As the theme's loader reads the file: 32-bit ARGB, not premultiplied.
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.width() != size || image.height() != size) {
            std::fprintf(stderr, "zavik-icon-pixels: %s is not a %dx%d PNG\n", argument.constData(), size, size);
            return 1;
        }
        out += "constexpr quint32 Pixels" + QByteArray::number(size) + "[] = {";
        for (int y = 0; y < size; ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            out += "\n   ";
            for (int x = 0; x < size; ++x)
                out += " 0x" + QByteArray::number(line[x], 16).rightJustified(8, '0') + ',';
        }
        out += "\n};\n\n";
        table += "    {" + QByteArray::number(size) + ", Pixels" + QByteArray::number(size) + "},\n";
    }
    out += "} // namespace\n\nconst BuiltInIcon::Pixels BuiltInIcon::All[] = {\n" + table + "};\n"
           "const int BuiltInIcon::Count = " + QByteArray::number(argc - 2) + ";\n";
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return 1;
    return 0;
}
