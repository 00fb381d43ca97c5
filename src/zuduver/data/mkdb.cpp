// Creates an empty desktop database with its fixed tables, for installations and the demo.
#include "dm.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quormkdb <path of the new quordesktop.mdb>\n");
        return 2;
    }
    QString error;
    if (!TDatafiles::createDatabase(args.at(1), &error)) {
        std::fprintf(stderr, "quormkdb: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
