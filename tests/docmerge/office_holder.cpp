// A program that owns an office bridge, as the client does, for the checks of what happens to the
// office when its owner is killed: it converts a document, prints the office's process group and
// profile folder, then keeps converting until it is killed.
#include <quor/docmerge/officebridge.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: office_holder BRIDGE-SCRIPT SOURCE OUTPUT-FOLDER\n");
        return 2;
    }
    quor::docmerge::OfficeBridge bridge(QString::fromLocal8Bit(argv[1]));
    bridge.setTimeout(120000);
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QDir out(QString::fromLocal8Bit(argv[3]));
    QString error;
    if (!bridge.convert(source, out.filePath(QStringLiteral("0.odt")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("office %lld %s\n", bridge.officePid(), qPrintable(bridge.profileFolder()));
    std::fflush(stdout);
    for (int i = 1;; ++i)
        bridge.convert(source, out.filePath(QStringLiteral("%1.odt").arg(i % 4)), &error);
}
