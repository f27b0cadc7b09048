#include "platform/ServerPassword.h"
#include "platform/Folders.h"
#include "platform/Settings.h"
#include "tests/support/TestMain.h"

#include <QDir>

namespace {

const Setting<QByteArray> storedForm{"serverPassword"};

} // namespace

class ServerPasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { Sandbox::reset(); }
    void isStoredProtected();
    void plainTextIsThePasswordUntilItIsSaved();
    void damagedValueIsNoPassword();
    void unreadablePasswordStaysUntilANewOneIsEntered();
};

void ServerPasswordTest::isStoredProtected()
{
    QCOMPARE(ServerPassword::read(), QString());
    for (const QString password : {"swordfish ✓", ""}) {
        QVERIFY(ServerPassword::write(password));
        QCOMPARE(ServerPassword::read(), password);
        QVERIFY(!storedForm.value().isEmpty() && !storedForm.value().contains("swordfish"));
    }
}

void ServerPasswordTest::plainTextIsThePasswordUntilItIsSaved()
{
    Setting<QString>{storedForm.key}.setValue("swordfish");
    QCOMPARE(ServerPassword::read(), "swordfish");
    QVERIFY(ServerPassword::saveEdit("swordfish", "swordfish"));
    QVERIFY(!storedForm.value().contains("swordfish"));
    QCOMPARE(ServerPassword::read(), "swordfish");
}

void ServerPasswordTest::damagedValueIsNoPassword()
{
    QVERIFY(ServerPassword::write("pw"));
    const QByteArray good = storedForm.value();
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray changed = good;
        changed[i] ^= 1;
        for (const QByteArray &damaged : {changed, good.left(i)}) {
            storedForm.setValue(damaged);
            QVERIFY(!ServerPassword::read());
        }
    }
}

void ServerPasswordTest::unreadablePasswordStaysUntilANewOneIsEntered()
{
    QVERIFY(ServerPassword::write("old"));
    const QByteArray before = storedForm.value();
    QVERIFY(QDir(Folders::data()).removeRecursively());
    QVERIFY(!ServerPassword::read());

    QVERIFY(ServerPassword::saveEdit(std::nullopt, ""));
    QCOMPARE(storedForm.value(), before);
    QVERIFY(ServerPassword::saveEdit(std::nullopt, "new"));
    QCOMPARE(ServerPassword::read(), "new");
    QVERIFY(ServerPassword::saveEdit("new", ""));
    QCOMPARE(ServerPassword::read(), QString());
}

int main(int argc, char **argv)
{
    return runTest<ServerPasswordTest>(argc, argv);
}

#include "ServerPasswordTest.moc"
