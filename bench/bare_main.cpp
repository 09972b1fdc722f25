// registron-bench-bare FILE [--launcher-counts]
//
// The baseline of the launch figure: a bare Qt program that counts the incoming cards of
// FILE once through the SQLite C API and shows an empty window of the launcher's size.
// With --launcher-counts it runs the launcher's own two counts instead, to tell how much of
// the start-up those queries alone cost.
#include "shown.h"

#include <QApplication>
#include <QWidget>
#include <cstring>
#include <sqlite3.h>
#include <vector>

int main(int argc, char** argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    std::vector<const char*> counts{"SELECT count(*) FROM Doc_in"};
    if (argc > 2 && !std::strcmp(argv[2], "--launcher-counts"))
        counts = {"select count(distinct Regnom) from Doc_in where (Kontrol = 'Контроль')", "select count(distinct Date_isp) from Doc_out"};
    long long n = 0;
    for (const char* sql : counts) {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK || sqlite3_step(st) != SQLITE_ROW)
            return 1;
        n += sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    QWidget w;
    w.setFixedSize(323, 164);
    w.setWindowTitle(QString::number(n));
    bench::ShownReporter shown(&w, [n] { return n >= 0; });
    w.show();
    return app.exec();
}
