// DataError keeps the user's sentence apart from the technical detail; system errors in French.
#include "data/data_error.h"
#include "data/system_error.h"

#include <cerrno>

#include <gtest/gtest.h>

using etb::data::DataError;

TEST(DataError, CarriesMessageDetailAndClass) {
    const DataError error(DataError::Kind::Locked, QStringLiteral("Table verrouillée : é"),
                          QStringLiteral("fcntl: EAGAIN"), "EDBEngineError");
    EXPECT_EQ(error.kind(), DataError::Kind::Locked);
    EXPECT_EQ(error.message(), QStringLiteral("Table verrouillée : é"));
    EXPECT_EQ(error.detail(), QStringLiteral("fcntl: EAGAIN"));
    EXPECT_STREQ(error.className(), "EDBEngineError");
    EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
}

// Every errno that opening, reading, writing, syncing, truncating, locking, renaming or
// removing a file can give has its own French reason; any other keeps its number.
TEST(SystemErrorReason, NamesEveryFileErrorInFrench) {
    for (const int error :
         {ENOSPC,    EDQUOT,  EACCES,    EPERM,        EROFS,    ENOENT,   ENOTDIR,  EISDIR,
          EIO,       EEXIST,  ENOTEMPTY, EBUSY,        ETXTBSY,  EAGAIN,   EINTR,    EFBIG,
          EOVERFLOW, EMFILE,  ENFILE,    ENAMETOOLONG, ELOOP,    EXDEV,    EMLINK,   ENOMEM,
          ENOLCK,    EDEADLK, EINVAL,    EOPNOTSUPP,   ENOSYS,   EBADF,    ENXIO,    ENODEV,
          ENOMEDIUM, EUCLEAN, ESTALE,    ETIMEDOUT,    ENETDOWN, ENOTCONN, EHOSTDOWN}) {
        const QString reason = etb::data::systemErrorReason(error);
        EXPECT_FALSE(reason.contains(QString::number(error)))
            << error << " " << reason.toStdString();
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(reason[0].isLower()) << "a reason follows a colon";
    }
    EXPECT_EQ(etb::data::systemErrorReason(EISDIR), QStringLiteral("c'est un dossier"));
    EXPECT_EQ(etb::data::systemErrorReason(4000), QStringLiteral("erreur système n° 4000"));
}
