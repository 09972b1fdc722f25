#include "pg_translate.h"

namespace db::pg {

namespace {
bool identStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool identChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// where the text that begins at i ends (one past it): a 'literal' with doubled quotes, a
// comment to the end of its line, a $tag$ body $tag$; i itself when none begins there
int skipVerbatim(const QString& in, int i)
{
    const int n = int(in.size());
    const QChar c = in[i];
    if (c == QLatin1Char('\'')) {
        int j = i + 1;
        while (j < n && !(in[j] == QLatin1Char('\'') && !(j + 1 < n && in[j + 1] == QLatin1Char('\''))))
            j += in[j] == QLatin1Char('\'') ? 2 : 1;
        return qMin(j + 1, n);
    }
    if (c == QLatin1Char('-') && i + 1 < n && in[i + 1] == QLatin1Char('-')) {
        const int j = int(in.indexOf(QLatin1Char('\n'), i));
        return j < 0 ? n : j;
    }
    if (c == QLatin1Char('$') && (i == 0 || !identChar(in[i - 1]))) {
        int j = i + 1;
        while (j < n && (in[j].isLetterOrNumber() || in[j] == QLatin1Char('_')))
            ++j;
        if (j < n && in[j] == QLatin1Char('$') && !(j > i + 1 && in[i + 1].isDigit())) {
            const QString tag = in.mid(i, j - i + 1);
            const int end = int(in.indexOf(tag, j + 1));
            return end < 0 ? n : end + int(tag.size());
        }
    }
    return i;
}
} // namespace

Translated translate(const QString& in)
{
    Translated t;
    QString out;
    out.reserve(in.size() + 16);
    QString lastWord;
    const int n = int(in.size());
    for (int i = 0; i < n;) {
        const QChar c = in[i];
        if (const int end = skipVerbatim(in, i); end != i) {
            out += QStringView(in).mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char('"')) {
            int j = int(in.indexOf(QLatin1Char('"'), i + 1));
            while (j >= 0 && j + 1 < n && in[j + 1] == QLatin1Char('"'))
                j = int(in.indexOf(QLatin1Char('"'), j + 2));
            if (j < 0)
                j = n - 1;
            const QString name = in.mid(i + 1, j - i - 1);
            t.spelledNames.insert(name.toLower(), name);
            // a collation's name is its own ("C"), not a name of ours
            out += QLatin1Char('"') + (lastWord == QLatin1String("COLLATE") ? name : name.toLower()) + QLatin1Char('"');
            lastWord.clear();
            i = j + 1;
            continue;
        }
        const bool named = c == QLatin1Char(':') && i + 1 < n && identStart(in[i + 1])
                           && (i == 0 || (!identChar(in[i - 1]) && in[i - 1] != QLatin1Char(':')));
        if (c == QLatin1Char('?') || named) {
            int j = i + 1;
            QString name;
            if (named) {
                while (j < n && (in[j].isLetterOrNumber() || in[j] == QLatin1Char('_')))
                    ++j;
                name = in.mid(i + 1, j - i - 1);
            }
            int number = -1;
            if (!name.isEmpty())
                for (int k = 0; k < t.paramNames.size() && number < 0; ++k)
                    if (t.paramNames[k].compare(name, Qt::CaseInsensitive) == 0)
                        number = k;
            if (number < 0) {
                t.paramNames << name;
                number = int(t.paramNames.size()) - 1;
            }
            out += QLatin1Char('$') + QString::number(number + 1);
            lastWord.clear();
            i = j;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && in[i + 1] == QLatin1Char(':')) {
            out += QStringLiteral("::");
            i += 2;
            continue;
        }
        if (identStart(c)) {
            int j = i + 1;
            while (j < n && identChar(in[j]))
                ++j;
            const QString word = in.mid(i, j - i);
            t.spelledNames.insert(word.toLower(), word);
            out += word;
            lastWord = word.toUpper();
            i = j;
            continue;
        }
        if (!c.isSpace())
            lastWord.clear();
        out += c;
        ++i;
    }
    t.sql = out.toUtf8();
    return t;
}

} // namespace db::pg
