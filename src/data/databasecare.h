#pragma once
// What the program does for its database beside the clerk's work, without asking anything:
// it marks the database as in use while it runs, drops cleared batches past their kept period
// at start and removed files past it at the first start of each day, and copies the database at
// the first start of each day and at exit. Nothing of it
// ever stops the work: a failure is told once and the program goes on.
#include "db/backup.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

class DatabaseCare : public QObject {
    Q_OBJECT
public:
    explicit DatabaseCare(QString alias, QObject* parent = nullptr);
    ~DatabaseCare() override;  // waits for a copy under way

    // Marks the database of the alias as in use for as long as this object lives. False when a
    // restore has it now (the program must not open it); true also where there is nothing to
    // mark (a server database, a directory that does not exist yet). Removes what killed copies
    // and restores left behind.
    bool hold();

    // Once the data module is open: drops the cleared batches older than the kept period, at the
    // day's first start the removed files older than it and the contents nothing refers to, and,
    // when no copy of today exists yet, starts one in the background.
    void afterStart(const QDateTime& now = QDateTime::currentDateTime());
    // At the end of the run: waits for a copy under way, then takes one more.
    void atExit();
    // Waits until a background copy has ended and its outcome has been told.
    void waitForCopy();

    // Where a failed copy is told, once per run; a failure at exit, when nothing can be shown,
    // is told at the next start. Nothing is told when this is empty.
    std::function<void(const QString& message)> onFailure;

    QString databaseFile() const { return m_file; }  // empty for a server database
    QString folder() const;
    QString lastCopy() const;

signals:
    void copyFinished(const QString& path, const QString& error);

private:
    void copied(const QString& path, const QString& error);
    void tell(const QString& message);
    QString pendingNotice() const;  // a failure of an earlier run not yet told

    QString m_alias;
    QString m_file;
    std::unique_ptr<db::UseLock> m_lock;
    QThread* m_worker = nullptr;
    mutable QMutex m_mutex;
    QString m_lastCopy;
    QString m_workerError, m_workerPath;
    bool m_told = false;
};
