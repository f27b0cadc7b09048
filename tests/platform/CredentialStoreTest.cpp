#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "platform/Keyring.h"
#include "tests/platform/DesktopSession.h"
#include "tests/support/TestMain.h"

#include <array>

using namespace std::chrono_literals;

namespace {

const QString unreadable = "(unreadable)";

QString stored(const QString &key)
{
    return CredentialStore::read(key).value_or(unreadable);
}

QString fileKeyPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Brackwin/Pellimor.key";
}

} // namespace

// libsecret leaks a few bytes with a prompt. Only the slow unwinder sees that they are its own.
extern "C" Q_DECL_EXPORT const char *__lsan_default_suppressions()
{
    return "leak:_secret_prompt_instance";
}

extern "C" Q_DECL_EXPORT const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

class CredentialStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keepsSecrets_data();
    void keepsSecrets();
    void filesAreEncryptedAndPrivate();
    void damageIsNotTakenForAbsence();
    void processesDoNotLoseEachOthersSecrets();
    void latestSecretHoldsWhileTheServiceComesAndGoes();
    void keyringOfAnotherDesktopIsNotTakenForAbsence();
    void lockedKeyringKeepsItsSecret();
    void waitingEnds_data();
    void waitingEnds();

private:
    DesktopSession m_session;
};

void CredentialStoreTest::init()
{
    Sandbox::reset();
    QFile::remove(fileKeyPath());
    QVERIFY(m_session.reset());
}

void CredentialStoreTest::keepsSecrets_data()
{
    QTest::addColumn<bool>("withKeyring");
    QTest::newRow("files") << false;
    QTest::newRow("keyring") << true;
}

void CredentialStoreTest::keepsSecrets()
{
    QFETCH(bool, withKeyring);
    QVERIFY(!withKeyring || m_session.startKeyring(DesktopSession::Unlocked));

    QCOMPARE(stored("task/Source"), "");
    QVERIFY(CredentialStore::remove("task/Source"));
    QVERIFY(CredentialStore::write("task/Source", "first"));
    QVERIFY(CredentialStore::write("task/Source", "pässwörd ✓\n"));
    QVERIFY(CredentialStore::write("..", "other"));
    QCOMPARE(stored("task/Source"), "pässwörd ✓\n");
    QCOMPARE(QFile::exists(fileKeyPath()), !withKeyring);

    QVERIFY(CredentialStore::remove("task/Source"));
    QCOMPARE(stored("task/Source"), "");
    Sandbox::reset();
    QCOMPARE(stored("task/Source"), "");
    QCOMPARE(stored(".."), withKeyring ? "other" : "");
}

void CredentialStoreTest::filesAreEncryptedAndPrivate()
{
    QVERIFY(CredentialStore::write("key", "swordfish"));
    const Tree files = readTree(Folders::data());
    QCOMPARE(files.keys(), QStringList{"credentials/key"});
    QVERIFY(!files.first().contains("swordfish"));

    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    for (const QString &path : {fileKeyPath(), Folders::data() + "/credentials/key"})
        QVERIFY2(QFile::exists(path) && !(QFile::permissions(path) & others), qPrintable(path));
}

void CredentialStoreTest::damageIsNotTakenForAbsence()
{
    QVERIFY(CredentialStore::write("key", "secret"));
    QFile record(Folders::data() + "/credentials/key");
    for (qint64 size = record.size() - 1; size >= 0; --size) {
        QVERIFY(record.resize(size));
        QCOMPARE(stored("key"), unreadable);
    }

    QVERIFY(CredentialStore::write("key", "second"));
    QVERIFY(QFile::remove(fileKeyPath()));
    QCOMPARE(stored("key"), unreadable);
    QVERIFY(CredentialStore::write("key", "third"));
    QCOMPARE(stored("key"), "third");
}

void CredentialStoreTest::processesDoNotLoseEachOthersSecrets()
{
    std::array<QProcess, 8> writers;
    for (int number = 0; QProcess & writer : writers)
        writer.start(QCoreApplication::applicationFilePath(),
                     {"--write", QString::number(number++)});
    for (QProcess &writer : writers)
        QVERIFY(writer.waitForFinished(-1));
    for (const QProcess &writer : writers)
        QCOMPARE(stored(writer.arguments().last()), "secret");
}

void CredentialStoreTest::latestSecretHoldsWhileTheServiceComesAndGoes()
{
    QVERIFY(CredentialStore::write("early", "in a file"));

    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QCOMPARE(stored("early"), "in a file");
    for (const char *key : {"early", "kept", "changed", "removed"})
        QVERIFY(CredentialStore::write(key, "in the keyring"));

    QVERIFY(m_session.stopKeyring());
    QCOMPARE(stored("early"), unreadable);
    QCOMPARE(stored("kept"), unreadable);
    QVERIFY(CredentialStore::write("changed", "meanwhile"));
    QVERIFY(CredentialStore::remove("removed"));

    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QCOMPARE(stored("early"), "in the keyring");
    QCOMPARE(stored("kept"), "in the keyring");
    QCOMPARE(stored("changed"), "meanwhile");
    QCOMPARE(stored("removed"), "");
}

void CredentialStoreTest::keyringOfAnotherDesktopIsNotTakenForAbsence()
{
    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QVERIFY(CredentialStore::write("key", "secret"));
    QVERIFY(m_session.reset());
    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QCOMPARE(stored("key"), unreadable);
}

void CredentialStoreTest::lockedKeyringKeepsItsSecret()
{
    QVERIFY(m_session.startKeyring(DesktopSession::Locked));
    QCOMPARE(Keyring().write("key", "before there is a collection"), Keyring::Failed);
    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QVERIFY(CredentialStore::write("key", "secret"));

    QVERIFY(m_session.startKeyring(DesktopSession::Locked));
    QCOMPARE(stored("key"), unreadable);
    QCOMPARE(stored("never written"), "");
    QVERIFY(!CredentialStore::write("key", "other"));
    QVERIFY(!CredentialStore::write("new", "other"));
    QVERIFY(!CredentialStore::remove("key"));

    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QCOMPARE(stored("key"), "secret");
}

void CredentialStoreTest::waitingEnds_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("nobody answers the prompt") << false;
    QTest::newRow("the service hangs") << true;
}

void CredentialStoreTest::waitingEnds()
{
    QFETCH(bool, frozen);
    m_session.leavePromptsOpen();
    QVERIFY(m_session.startKeyring(DesktopSession::Unlocked));
    QVERIFY(CredentialStore::write("key", "secret"));
    QVERIFY(m_session.startKeyring(DesktopSession::Locked));
    if (frozen)
        m_session.freezeKeyring();

    QString secret;
    QCOMPARE(Keyring(1s).read("key", secret), Keyring::Failed);
    QCOMPARE(Keyring(1s).write("new", "secret"), Keyring::Failed);
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--write") == 0)
        return CredentialStore::write(argv[2], "secret") ? 0 : 1;
    return runTest<CredentialStoreTest>(argc, argv);
}

#include "CredentialStoreTest.moc"
