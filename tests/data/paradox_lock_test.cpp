// The write lock as other processes see it, and the same process reading a table it
// holds for writing.
#include "data/data_error.h"
#include "data/movement_table.h"
#include "data/paradox/paradox_table.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using etb::data::DataError;
using etb::data::ParadoxTable;

namespace {

// Path to the helper program that the tests start as a separate process, taken from the
// ETB_HELPER_DIR build definition, so the helper must sit in that directory when the tests run.
const QString kHelper = QStringLiteral(ETB_HELPER_DIR "/paradox_lock_holder");

// Runs the helper in probe mode on the table for the given access and returns its trimmed standard
// output, which the tests compare with "locked" or "ok"; a helper that takes more than ten seconds
// fails the current test, but whatever it printed is still returned.
QString probe(const QString& path, const char* access) {
    QProcess child;
    child.start(kHelper, {QStringLiteral("probe"), path, QString::fromLatin1(access)});
    EXPECT_TRUE(child.waitForFinished(10000));
    return QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
}

// Opens the table and returns the kind of DataError thrown, copying its message when asked; the
// table opened on success is a discarded temporary, so no lock outlives the call.
DataError::Kind openError(const QString& path, ParadoxTable::Access access,
                          QString* message = nullptr) {
    try {
        ParadoxTable::open(path, access);
    } catch (const DataError& error) {
        if (message)
            *message = error.message();
        return error.kind();
    }
    return DataError::Kind::State;  // "opened", for the comparisons below
}

}  // namespace

TEST(ParadoxLock, AnotherProcessHoldingTheTableLocksUsOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DozorDb.db"));
    etb::data::createMovementTable(path);

    QProcess holder;
    // The helper opens the table for writing and prints a "ready" line once it holds it; reading
    // that line before any attempt keeps the test from racing the child.
    holder.start(kHelper, {QStringLiteral("hold"), path});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("ready"));

    QString message;
    EXPECT_EQ(openError(path, ParadoxTable::Access::Write, &message), DataError::Kind::Locked);
    EXPECT_EQ(message,
              QStringLiteral("La table « %1 » est verrouillée par un autre programme.").arg(path));
    // While another process writes, even read access is refused.
    EXPECT_EQ(openError(path, ParadoxTable::Access::Read), DataError::Kind::Locked);

    // Closing the child's input lets it release the table and exit, and a zero exit code shows it
    // held and let go without error.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0);
    // Once the child is gone the table opens for writing again.
    EXPECT_NO_THROW(ParadoxTable::open(path, ParadoxTable::Access::Write));
}

TEST(ParadoxLock, TheWritingProcessMayAlsoReadTheTable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DozorDb.db"));
    etb::data::createMovementTable(path);
    auto writer = ParadoxTable::open(path, ParadoxTable::Access::Write);
    writer->appendRow({QVariant(QStringLiteral("601")), QVariant(QStringLiteral("1")),
                       QVariant(QStringLiteral("DEPENSE")), QVariant(12.5)});
    {
        // Closing this reader must not drop the writer's lock.
        const auto reader = ParadoxTable::open(path, ParadoxTable::Access::Read);
        ASSERT_EQ(reader->rowCount(), 1);
        EXPECT_EQ(reader->value(0, 3), QVariant(12.5));
    }
    // Closing the in-process reader left the writer's lock in place, so other processes still see
    // the table locked for both kinds of access.
    EXPECT_EQ(probe(path, "read"), QStringLiteral("locked"));
    EXPECT_EQ(probe(path, "write"), QStringLiteral("locked"));
    EXPECT_EQ(openError(path, ParadoxTable::Access::Write), DataError::Kind::Locked)
        << "one writer per table";
    // Dropping the writer is what frees the table for other processes.
    writer.reset();
    EXPECT_EQ(probe(path, "write"), QStringLiteral("ok"));
}
