// Saves one card again and again, each time with the next number, and says each number once
// it is committed: the journal test kills it at any moment.
#include "db/database.h"
#include "db/dberror.h"
#include "db/journal.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString engine = QString::fromLocal8Bit(argv[1]), where = QString::fromLocal8Bit(argv[2]);
    const qint64 id = QByteArray(argv[3]).toLongLong();
    try {
        auto c = engine == QLatin1String("sqlite") ? db::openDatabaseFile(where) : db::Database::connectServer(where);
        auto post = c->prepare(QStringLiteral("UPDATE \"Doc_in\" SET \"Nom\" = ? WHERE \"Id\" = ?"));
        for (qint64 i = 1;; ++i) {
            post->bind(0, QByteArray::number(i));
            post->bind(1, id);
            db::readValue(*post);
            std::printf("%lld\n", static_cast<long long>(i));
            std::fflush(stdout);
        }
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
}
