#include "errorreport/ErrorDialog.h"

#include <QApplication>
#include <QFile>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 0;
    // Taken first, as the application object removes the arguments that look like its own options.
    const QString product = QString::fromLatin1(argv[1]);
    const QString version = QString::fromLatin1(argv[2]);
    const QString dumpPath = QFile::decodeName(argv[3]);

    const QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(":/resources/icon.ico"));
    ErrorDialog dialog(product, version, dumpPath, PELLIMOR_REPORT_HOST);
    dialog.show();
    return QApplication::exec();
}
