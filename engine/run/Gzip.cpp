#include "engine/run/Gzip.h"

#include "engine/StreamCopy.h"

#include <QFile>

#include <zlib.h>

#include <memory>

namespace {

// Histories are very repetitive; higher levels take several times as long and gain little.
constexpr char fastWriteMode[] = "wb1e";

class GzipFile
{
public:
    GzipFile(const QString &path, const char *mode)
        : m_file(gzopen(QFile::encodeName(path).constData(), mode), gzclose)
    {}

    bool isOpen() const { return m_file != nullptr; }
    qint64 read(char *buffer, qint64 size) { return gzread(m_file.get(), buffer, size); }
    qint64 write(const char *data, qint64 size) { return gzwrite(m_file.get(), data, size); }
    bool close() { return gzclose(m_file.release()) == Z_OK; }

    int error() const
    {
        int code = Z_OK;
        gzerror(m_file.get(), &code);
        return code;
    }

private:
    std::unique_ptr<gzFile_s, decltype(&gzclose)> m_file;
};

bool always(qint64)
{
    return true;
}

} // namespace

bool Gzip::compress(const QString &from, const QString &to)
{
    QFile input(from);
    GzipFile output(to, fastWriteMode);
    return input.open(QFile::ReadOnly) && output.isOpen()
           && copyBlocks(input, output, always) == input.size() && output.close();
}

Gzip::Result Gzip::decompress(const QString &from, const QString &to)
{
    GzipFile input(from, "rbe");
    QFile output(to);
    if (!input.isOpen() || !output.open(QFile::WriteOnly) || !copyBlocks(input, output, always)
        || !output.flush())
        return Result::Failed;

    const int error = input.error();
    if (error == Z_DATA_ERROR || error == Z_BUF_ERROR)
        return Result::Damaged;
    return error == Z_OK ? Result::Ok : Result::Failed;
}
