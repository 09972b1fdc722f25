#pragma once
#include "common/dialogsink.h"
#include "common/typing.h"
#include "ui/application.h"

#include "db/datasource.h"

#include <QStringList>

using DialogCatcher = DialogSink;

// Counts the moves of a data set's current row.
struct ScrollCounter : db::DataLink {
    int scrolls = 0;
    explicit ScrollCounter(db::DataSource* s) { setDataSource(s); }
    void scrolled(int) override { ++scrolls; }
};

#include <QtTest>
