#include "engine/history/FileNode.h"
#include "tests/support/Folder.h"
#include "tests/support/TestMain.h"

#include <QDataStream>

namespace {

// All in hexadecimal.
const QByteArray marker =
    "00000048"
    "0033 0065 0063 0062 0064 0065 0066 0066 002d 0034 0036 0064 0032 002d 0034 0030 0030 0031"
    "002d 0062 0063 0032 0034 002d 0039 0038 0062 0061 0066 0061 0034 0039 0063 0063 0066 0062";
// Size, exists, Julian day, milliseconds, kind of time, in sync.
const QByteArray noonLocal = "0000000000000000 01 00256859 02932e00 ff 00";
const QByteArray noonUtc = "0000000000000102 01 00256859 02932e00 02 01";
const QByteArray missing = "0000000000000000 00 00000000 ffffffff ff 00";

QByteArray count(qsizetype number)
{
    return QByteArray::number(number, 16).rightJustified(8, '0');
}

QByteArray node(const QString &name, bool isDir, const QByteArrayList &snapshots,
                const QByteArrayList &dirs = {}, const QByteArrayList &files = {})
{
    QByteArray hex = count(name.size() * 2);
    for (const QChar character : name)
        hex += count(character.unicode()).right(4);
    hex += isDir ? "01" : "00";
    for (const QByteArrayList &list : {snapshots, dirs, files})
        hex += count(list.size()) + list.join();
    return hex;
}

QByteArray file(const QString &name)
{
    return node(name, false, {noonUtc});
}

QByteArray history(const QByteArrayList &dirs, const QByteArrayList &files)
{
    return QByteArray::fromHex(marker + node("", true, {noonLocal}, dirs, files) + marker);
}

QByteArray sample()
{
    return history({node("d", true, {noonUtc}, {}, {node("é", false, {missing})})},
                   {file("B"), file("a"), file("d")});
}

} // namespace

class HistoryFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sampleReadsAndWritesByteForByte();
    void datesAreEncodedAsQDataStreamDoes();
    void entryDateInLocalTimeIsRead();
    void namesKeepTheirUtf16Order_data();
    void namesKeepTheirUtf16Order();
    void damagedFileIsRefused_data();
    void damagedFileIsRefused();
    void noCutOrFlippedFileCrashes();

private:
    bool load(const QByteArray &bytes, FileNode &root) const;

    Folder m_folder;
};

void HistoryFileTest::initTestCase()
{
    qputenv("TZ", "AAA-9");
    tzset();
}

bool HistoryFileTest::load(const QByteArray &bytes, FileNode &root) const
{
    m_folder.write("in", bytes);
    return root.loadHistory(m_folder.path("in"));
}

void HistoryFileTest::sampleReadsAndWritesByteForByte()
{
    FileNode root;
    QVERIFY(load(sample(), root));
    QCOMPARE(root.lastDate(), QDateTime({2000, 1, 1}, {12, 0}));
    QCOMPARE(root.lastSnapshot().stamp(), "2000-01-01-12-00-00");
    QCOMPARE(root.file(0)->lastDate(), QDateTime({2000, 1, 1}, {12, 0}, Qt::UTC));
    QCOMPARE(root.file(0)->lastSize(), 258);
    QVERIFY(root.file(0)->lastInSync());
    QCOMPARE(root.dir(0)->file(0)->relativePath(), "d/é");
    QVERIFY(root.dir(0)->file(0)->neverExisted());

    QVERIFY(root.saveHistory(m_folder.path("out")));
    QCOMPARE(m_folder.read("out").toHex(), sample().toHex());
    QVERIFY(!root.saveHistory("/dev/full"));
}

void HistoryFileTest::datesAreEncodedAsQDataStreamDoes()
{
    for (const QDateTime &date :
         {QDateTime(), QDateTime({1969, 12, 31}, {23, 59, 59, 999}, Qt::UTC),
          QDateTime({2200, 2, 28}, {0, 0}, Qt::UTC)}) {
        FileNode root;
        root.addStep({date, 7, true, false});
        QVERIFY(root.saveHistory(m_folder.path("out")));

        QByteArray record;
        QDataStream stream(&record, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_2);
        stream << qint64(7) << true << date << false;
        QVERIFY(m_folder.read("out").contains(record));
    }
}

void HistoryFileTest::entryDateInLocalTimeIsRead()
{
    FileNode root;
    QVERIFY(load(history({}, {node("a", false, {noonLocal})}), root));
    QCOMPARE(root.file(0)->lastDate(), QDateTime({2000, 1, 1}, {3, 0}, Qt::UTC));
}

// Beyond U+FFFF, UTF-16 orders otherwise than code points do, and a lone surrogate is a name too.
void HistoryFileTest::namesKeepTheirUtf16Order_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("isOrdered");

    const QString beyond = QString::fromUcs4(U"\U0001F600");
    const QString lone = QString(QChar(0xD83D)) + 'x';
    QTest::newRow("beyond U+FFFF first") << QStringList{beyond, u"\uFFFC"_qs} << true;
    QTest::newRow("beyond U+FFFF last") << QStringList{u"\uFFFC"_qs, beyond} << false;
    QTest::newRow("lone surrogate")
        << QStringList{u"\uD7FF"_qs, lone, beyond, u"\uE000"_qs} << true;
    QTest::newRow("lone surrogate after its pair") << QStringList{beyond, lone} << false;
}

void HistoryFileTest::namesKeepTheirUtf16Order()
{
    QFETCH(QStringList, names);
    QFETCH(bool, isOrdered);
    QByteArrayList files;
    for (const QString &name : names)
        files.append(file(name));
    const QByteArray bytes = history({}, files);

    FileNode root;
    QCOMPARE(load(bytes, root), isOrdered);
    if (!isOrdered)
        return;
    QCOMPARE(root.file(1)->name(), names[1]);
    QCOMPARE(root.indexOfFile(names[1]), 1);
    QVERIFY(root.saveHistory(m_folder.path("out")));
    QCOMPARE(m_folder.read("out").toHex(), bytes.toHex());
}

void HistoryFileTest::damagedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");

    for (const QString &name :
         QStringList{"", ".", "..", "../a", QString("a") + QChar::Null, "Pellimor_History.dat"})
        QTest::addRow("name '%s'", name.toUtf8().toPercentEncoding().constData())
            << history({}, {file(name)});
    QTest::newRow("wrong order") << history({}, {file("a"), file("B")});
    QTest::newRow("repeated name") << history({}, {file("a"), file("a")});
    QTest::newRow("too many snapshots") << history({}, {node("a", false, {missing, missing})});
    QTest::newRow("too few snapshots") << history({}, {node("a", false, {})});
    QTest::newRow("file among the folders") << history({file("a")}, {});
    QTest::newRow("file with children")
        << history({}, {node("a", false, {noonUtc}, {}, {file("b")})});
    QTest::newRow("step without a date")
        << QByteArray::fromHex(marker + node("", true, {missing}) + marker);
    QTest::newRow("huge count") << QByteArray::fromHex(marker + "00000000 01 7fffffff");
    QTest::newRow("huge name") << QByteArray::fromHex(marker + "fffffff0");

    const QByteArray opening = "00000002 0061 01 00000001" + noonUtc + "00000001";
    const int depth = 100000;
    QTest::newRow("absurd nesting") << history(
        {opening.repeated(depth) + node("a", true, {noonUtc}) + count(0).repeated(depth)}, {});
}

void HistoryFileTest::damagedFileIsRefused()
{
    QFETCH(QByteArray, bytes);
    FileNode root;
    QVERIFY(!load(bytes, root));
    QCOMPARE(root.snapshotCount() + root.childCount(), 0);
}

void HistoryFileTest::noCutOrFlippedFileCrashes()
{
    const QByteArray good = sample();
    for (qsizetype i = 0; i < good.size(); ++i) {
        FileNode root;
        QVERIFY(!load(good.left(i), root));
        QByteArray flipped = good;
        flipped[i] = char(~good[i]);
        if (load(flipped, root))
            QVERIFY(root.saveHistory(m_folder.path("out")));
    }
}

int main(int argc, char **argv)
{
    return runTest<HistoryFileTest>(argc, argv);
}

#include "HistoryFileTest.moc"
