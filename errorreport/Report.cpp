#include "errorreport/Report.h"

#include <QFile>
#include <QHash>
#include <QSysInfo>

namespace {

constexpr char boundary[] = "---------------------------193971182219750";

QHash<QString, QString> firstProcessor()
{
    QHash<QString, QString> values;
    QFile file("/proc/cpuinfo");
    if (!file.open(QFile::ReadOnly))
        return values;
    for (QString line; !(line = file.readLine().trimmed()).isEmpty();)
        values.insert(line.section(':', 0, 0).trimmed(), line.section(':', 1).trimmed());
    return values;
}

QString identifier(const QHash<QString, QString> &processor)
{
    if (!processor.contains("cpu family"))
        return {};
    return QString("%1 Family %2 Model %3 Stepping %4")
        .arg(QSysInfo::currentCpuArchitecture(), processor["cpu family"], processor["model"],
             processor["stepping"]);
}

QByteArray part(const QByteArray &disposition, const QByteArray &contents)
{
    return QByteArray("--") + boundary + "\r\nContent-Disposition: form-data; " + disposition
           + "\r\n\r\n" + contents + "\r\n";
}

} // namespace

QString systemInformation()
{
    // The service knows only these names for a system, whichever one this is.
    const auto processor = firstProcessor();
    return "\n\nSystem Information:\nOS: Windows\nSystem version: Windows Other\n"
           "Architecture: 32 bit\nHardware profile:\nCPU Info:\n"
           + processor["model name"] + '\n' + identifier(processor) + '\n';
}

QByteArray reportRequest(const QString &host, const QString &product, const QString &version,
                         const QByteArray &dump)
{
    const QByteArray body =
        part("name=\"product\"", product.toLatin1()) + part("name=\"version\"", version.toLatin1())
        + part("name=\"dumpData\"; filename=\"dump.dmp\"\r\nContent-Transfer-Encoding: binary",
               dump + systemInformation().toLatin1())
        + "--" + boundary + "--";
    return "POST /backend/error.php HTTP/1.1\r\nHost: " + host.toLatin1()
           + "\r\nContent-Type: multipart/form-data; boundary=" + boundary
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
