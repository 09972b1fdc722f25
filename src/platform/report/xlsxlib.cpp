#include "xlsxlib.h"

#include "db/dberror.h"

#include <QString>
#include <dlfcn.h>

namespace report::xlsx {

namespace {

constexpr const char* kSoname = "libxlsxwriter.so.4";

struct Loaded {
    Library lib;
    QString error;

    Loaded()
    {
        void* h = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            error = QString::fromLocal8Bit(dlerror());
            return;
        }
        bool all = true;
        const auto get = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, name));
            if (!f && all) {
                all = false;
                error = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(kSoname), QString::fromLatin1(name));
            }
        };
        get(lib.workbook_new_opt, "workbook_new_opt");
        get(lib.workbook_add_format, "workbook_add_format");
        get(lib.workbook_add_worksheet, "workbook_add_worksheet");
        get(lib.workbook_close, "workbook_close");
        get(lib.lxw_workbook_free, "lxw_workbook_free");
        get(lib.format_set_bold, "format_set_bold");
        get(lib.format_set_bottom, "format_set_bottom");
        get(lib.format_set_align, "format_set_align");
        get(lib.format_set_text_wrap, "format_set_text_wrap");
        get(lib.format_set_num_format, "format_set_num_format");
        get(lib.worksheet_write_datetime, "worksheet_write_datetime");
        get(lib.worksheet_write_number, "worksheet_write_number");
        get(lib.worksheet_write_string, "worksheet_write_string");
        get(lib.worksheet_set_column, "worksheet_set_column");
        get(lib.worksheet_freeze_panes, "worksheet_freeze_panes");
        get(lib.worksheet_autofilter, "worksheet_autofilter");
        get(lib.lxw_strerror, "lxw_strerror");
    }
};

} // namespace

const Library& library()
{
    static const Loaded loaded;
    if (!loaded.error.isEmpty())
        throw db::DbError(QStringLiteral("Spreadsheets cannot be written: %1").arg(loaded.error));
    return loaded.lib;
}

} // namespace report::xlsx
