#pragma once
#include "testdb.h"

#include <QObject>
#include <QTest>

// A suite whose every test runs once on each engine: the global rows name the engines, and
// each test's TestDb is made on its row's engine. A suite that sets up more per test (a
// database, a running program) does it in initEngine(), after the engine is chosen.
class EngineSuite : public QObject {
    Q_OBJECT
protected:
    virtual void initEngine() {}

private slots:
    void initTestCase_data() { TestDb::addBackendRows(); }
    void init()
    {
        QFETCH_GLOBAL(QString, backend);
        TestDb::useBackend(backend);
        initEngine();
    }
};
