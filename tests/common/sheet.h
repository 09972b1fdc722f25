#pragma once
// Reads back an XLSX workbook as a spreadsheet would: the cells of a sheet with their types and
// styles, the frozen pane, the columns' widths and the filter (the parts taken out by unzip -p).
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QXmlStreamReader>

namespace sheet {

struct Cell {
    QString type;    // the t attribute: "inlineStr", "s", "n", "" (a number)
    int style = 0;   // index into the cell formats
    QString value;   // <v>
    QString text;    // the inline string's text
};

struct Sheet {
    bool ok = false;
    QHash<QString, Cell> cells;  // by reference, "A1"
    int lastRow = 0;
    QString paneYSplit, paneState, paneTopLeft;
    QVector<double> widths;      // per column, from <cols>
    QString autoFilter;          // its ref
    QStringList sheetNames;      // of the workbook, in order
    // per cell format: its number format's code ("" for General) and whether its font is bold
    QVector<QString> formatCode;
    QVector<bool> bold;

    const Cell cell(const QString& ref) const { return cells.value(ref); }
    QString shown(const QString& ref) const
    {
        const Cell c = cell(ref);
        return c.type == QLatin1String("inlineStr") ? c.text : c.value;
    }
    bool isNumber(const QString& ref) const
    {
        const Cell c = cell(ref);
        return cells.contains(ref) && (c.type.isEmpty() || c.type == QLatin1String("n")) && !c.value.isEmpty();
    }
    bool isDate(const QString& ref) const
    {
        const QString f = formatCode.value(cell(ref).style);
        return isNumber(ref) && f.contains(QLatin1String("yy")) && f.contains(QLatin1String("dd"));
    }
    bool isText(const QString& ref) const { return cell(ref).type == QLatin1String("inlineStr") || cell(ref).type == QLatin1String("s"); }
    bool isBold(const QString& ref) const { return bold.value(cell(ref).style); }
};

inline QByteArray part(const QString& xlsx, const QString& name)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, name});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

inline Sheet read(const QString& xlsx, int number = 1)
{
    Sheet s;
    const QByteArray xml = part(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(number));
    const QByteArray styles = part(xlsx, QStringLiteral("xl/styles.xml"));
    const QByteArray book = part(xlsx, QStringLiteral("xl/workbook.xml"));
    if (xml.isEmpty() || styles.isEmpty() || book.isEmpty())
        return s;
    {
        QXmlStreamReader r(book);
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("sheet"))
                s.sheetNames << r.attributes().value(QLatin1String("name")).toString();
    }
    {
        QHash<int, QString> codes;
        QVector<bool> fontBold;
        QXmlStreamReader r(styles);
        QString in;
        while (!r.atEnd()) {
            const auto t = r.readNext();
            if (t == QXmlStreamReader::StartElement) {
                const auto n = r.name();
                const auto a = r.attributes();
                if (n == QLatin1String("numFmt"))
                    codes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
                else if (n == QLatin1String("fonts") || n == QLatin1String("cellXfs") || n == QLatin1String("cellStyleXfs"))
                    in = n.toString();
                else if (n == QLatin1String("font") && in == QLatin1String("fonts"))
                    fontBold << false;
                else if (n == QLatin1String("b") && in == QLatin1String("fonts") && !fontBold.isEmpty())
                    fontBold.last() = true;
                else if (n == QLatin1String("xf") && in == QLatin1String("cellXfs")) {
                    const int id = a.value(QLatin1String("numFmtId")).toInt();
                    // 14 is the built-in short date
                    s.formatCode << (id == 14 ? QStringLiteral("dd.mm.yy") : codes.value(id));
                    s.bold << fontBold.value(a.value(QLatin1String("fontId")).toInt());
                }
            } else if (t == QXmlStreamReader::EndElement && r.name().toString() == in) {
                in.clear();
            }
        }
    }
    QXmlStreamReader r(xml);
    QString ref;
    Cell cell;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const auto n = r.name();
            const auto a = r.attributes();
            if (n == QLatin1String("pane")) {
                s.paneYSplit = a.value(QLatin1String("ySplit")).toString();
                s.paneState = a.value(QLatin1String("state")).toString();
                s.paneTopLeft = a.value(QLatin1String("topLeftCell")).toString();
            } else if (n == QLatin1String("col")) {
                const int min = a.value(QLatin1String("min")).toInt(), max = a.value(QLatin1String("max")).toInt();
                for (int i = min; i <= max; ++i) {
                    if (s.widths.size() < i)
                        s.widths.resize(i);
                    s.widths[i - 1] = a.value(QLatin1String("width")).toDouble();
                }
            } else if (n == QLatin1String("autoFilter")) {
                s.autoFilter = a.value(QLatin1String("ref")).toString();
            } else if (n == QLatin1String("row")) {
                s.lastRow = std::max(s.lastRow, a.value(QLatin1String("r")).toInt());
            } else if (n == QLatin1String("c")) {
                ref = a.value(QLatin1String("r")).toString();
                cell = Cell{a.value(QLatin1String("t")).toString(), a.value(QLatin1String("s")).toInt(), {}, {}};
            } else if (n == QLatin1String("v")) {
                cell.value = r.readElementText();
            } else if (n == QLatin1String("t")) {
                cell.text += r.readElementText();
            }
        } else if (t == QXmlStreamReader::EndElement && r.name() == QLatin1String("c")) {
            s.cells.insert(ref, cell);
        }
    }
    s.ok = !r.hasError();
    return s;
}

// "A1" style reference of a 0-based row and column.
inline QString ref(int row, int column)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

} // namespace sheet
