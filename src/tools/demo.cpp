#include "demo.h"

#include "data/attachments.h"
#include <QBuffer>
#include "db/textindex.h"
#include "db/journal.h"

#include "schema/schema.h"

#include "db/database.h"
#include "db/dberror.h"
#include "db/sql.h"
#include "data/clearedstore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <cmath>

namespace tools {

namespace {

// A small generator of our own: std:: distributions differ between standard libraries, and
// the demo data has to be the same everywhere.
class Rng {
public:
    explicit Rng(quint64 seed) : m_s(seed) {}
    quint64 next()
    {
        quint64 z = (m_s += 0x9E3779B97F4A7C15ull);  // splitmix64
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 0 ? 0 : int((next() >> 32) * quint64(n) >> 32); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }  // both ends included
    bool chance(double p) { return double(next() >> 11) * (1.0 / 9007199254740992.0) < p; }
    template <class T, size_t N> const T& pick(const T (&a)[N]) { return a[below(int(N))]; }
    template <class T> const T& pick(const QVector<T>& v) { return v[below(int(v.size()))]; }

private:
    quint64 m_s;
};

// ---- word pools (UTF-8) ---------------------------------------------------------------------

const char* const kSurnames[] = {
    "Иванов",   "Петров",    "Смирнов",   "Кузнецов",  "Соколов",  "Попов",     "Лебедев",   "Козлов",    "Новиков",
    "Морозов",  "Волков",    "Алексеев",  "Семёнов",   "Егоров",   "Павлов",    "Степанов",  "Николаев",  "Орлов",
    "Андреев",  "Макаров",   "Никитин",   "Захаров",   "Зайцев",   "Соловьёв",  "Борисов",   "Яковлев",   "Григорьев",
    "Романов",  "Воробьёв",  "Сергеев",   "Фролов",    "Александров", "Дмитриев", "Королёв",  "Гусев",     "Киселёв",
    "Ильин",    "Максимов",  "Поляков",   "Сорокин",   "Виноградов", "Ковалёв",  "Белов",     "Медведев",  "Антонов",
    "Тарасов",  "Жуков",     "Баранов",   "Филиппов",  "Комаров",  "Данилов",   "Калинин",   "Голубев",   "Миронов"};
const char* const kMaleNames[] = {"Александр", "Сергей", "Дмитрий", "Андрей", "Алексей", "Владимир", "Николай",
                                  "Михаил",    "Игорь",  "Виктор",  "Юрий",   "Олег",    "Павел",    "Евгений",
                                  "Константин", "Геннадий", "Анатолий", "Борис", "Василий", "Пётр"};
const char* const kFemaleNames[] = {"Елена",  "Ольга",    "Наталья", "Татьяна",   "Ирина",  "Светлана", "Марина",
                                    "Анна",   "Людмила",  "Галина",  "Надежда",   "Екатерина", "Юлия", "Валентина",
                                    "Оксана", "Любовь",   "Лариса",  "Вера",      "Нина",   "Мария"};
const char* const kPatronymics[][2] = {
    {"Александрович", "Александровна"}, {"Сергеевич", "Сергеевна"},   {"Дмитриевич", "Дмитриевна"},
    {"Андреевич", "Андреевна"},         {"Алексеевич", "Алексеевна"}, {"Владимирович", "Владимировна"},
    {"Николаевич", "Николаевна"},       {"Михайлович", "Михайловна"}, {"Игоревич", "Игоревна"},
    {"Викторович", "Викторовна"},       {"Юрьевич", "Юрьевна"},       {"Олегович", "Олеговна"},
    {"Павлович", "Павловна"},           {"Евгеньевич", "Евгеньевна"}, {"Петрович", "Петровна"},
    {"Васильевич", "Васильевна"},       {"Борисович", "Борисовна"},   {"Анатольевич", "Анатольевна"},
    {"Геннадьевич", "Геннадьевна"},     {"Константинович", "Константиновна"}};

const char* const kBodies[] = {"Администрация городского округа",
                               "Администрация Ленинского района",
                               "Администрация Кировского района",
                               "Министерство образования и науки области",
                               "Министерство здравоохранения области",
                               "Министерство финансов области",
                               "Министерство промышленности и торговли области",
                               "Управление Федеральной налоговой службы",
                               "Прокуратура Центрального района",
                               "Государственная инспекция труда",
                               "Управление Роспотребнадзора по области",
                               "Отделение Социального фонда по области",
                               "Территориальный фонд обязательного медицинского страхования",
                               "Комитет по управлению имуществом",
                               "Департамент градостроительства",
                               "Контрольно-счётная палата области",
                               "Управление Росреестра по области",
                               "Главное управление МЧС по области",
                               "Центр занятости населения",
                               "Городская дума",
                               "Арбитражный суд области",
                               "Управление Федерального казначейства",
                               "Военный комиссариат области",
                               "Отдел полиции № 2"};
const char* const kCompanyForms[] = {"ООО", "АО", "ПАО", "ЗАО", "ООО", "ООО"};
const char* const kCompanyHeads[] = {"Волга", "Строй", "Техно", "Агро",  "Энерго", "Промо",  "Спец",   "Мега", "Транс",  "Инфо",
                                     "Мед",   "Эко",   "Газ",   "Нефте", "Авто",   "Сиб",    "Урал",   "Росс", "Тепло",  "Электро",
                                     "Жигули", "Поволжье", "Север", "Дорожно"};
const char* const kCompanyTails[] = {"строй", "сервис", "комплект", "снаб", "трейд",  "проект", "монтаж", "ресурс",
                                     "техника", "маш",  "пром",     "инвест", "лайн", "систем", "торг",   "импорт"};
const char* const kInstitutions[] = {"МБОУ «Средняя школа № %1»", "ГБУЗ «Городская больница № %1»", "МБДОУ «Детский сад № %1»",
                                     "ГБПОУ «Колледж № %1»", "МБУ «Библиотека № %1»", "ТСЖ «Дом № %1»"};

const char* const kPositions1[] = {"Первый заместитель директора",
                                   "Заместитель директора",
                                   "Заместитель директора по экономике",
                                   "Заместитель директора по общим вопросам",
                                   "Главный инженер",
                                   "Главный бухгалтер",
                                   "Руководитель аппарата"};
const char* const kPositions2[] = {"Начальник общего отдела",    "Начальник отдела кадров",  "Начальник юридического отдела",
                                   "Начальник планового отдела", "Начальник производственного отдела",
                                   "Начальник отдела снабжения", "Начальник технического отдела", "Главный специалист"};

const char* const kTypes[] = {"Письмо",           "Приказ",          "Распоряжение",      "Запрос",      "Жалоба",
                              "Заявление",        "Постановление",   "Телеграмма",        "Факсограмма", "Служебная записка",
                              "Докладная записка", "Протокол",       "Акт",               "Договор",     "Уведомление",
                              "Предписание",      "Решение",         "Обращение гражданина", "Справка",  "Информационное письмо",
                              "Представление",    "Ходатайство",     "Счёт",              "Претензия"};

const char* const kCities[][2] = {{"443", "г. Самара"},    {"445", "г. Тольятти"},  {"446", "г. Сызрань"},
                                  {"420", "г. Казань"},    {"432", "г. Ульяновск"}, {"410", "г. Саратов"},
                                  {"440", "г. Пенза"},     {"460", "г. Оренбург"},  {"603", "г. Нижний Новгород"},
                                  {"450", "г. Уфа"},       {"101", "г. Москва"},    {"620", "г. Екатеринбург"}};
const int kPhoneCodes[] = {846, 848, 843, 842, 845, 841, 353, 831, 347, 495, 343};
const char* const kStreets[] = {"ул. Ленина", "ул. Мира", "ул. Советская", "ул. Гагарина", "ул. Садовая", "ул. Молодёжная",
                                "пр-т Победы", "ул. Куйбышева", "Московское ш.", "ул. Революционная", "ул. Полевая",
                                "ул. Льва Толстого", "ул. Чкалова", "ул. Фрунзе", "ул. Самарская", "пр-т Кирова"};

const char* const kTopics[] = {"О предоставлении информации",
                               "О проведении проверки",
                               "О согласовании проекта договора",
                               "О направлении отчёта",
                               "Об исполнении поручения",
                               "О выделении бюджетных средств",
                               "О подготовке к отопительному сезону",
                               "О проведении совещания",
                               "О внесении изменений в штатное расписание",
                               "О ремонте кровли административного здания",
                               "О нарушении сроков поставки",
                               "О предоставлении льгот работникам",
                               "О продлении срока действия лицензии",
                               "Об утверждении плана мероприятий",
                               "О мерах пожарной безопасности",
                               "О выплате задолженности по заработной плате",
                               "О рассмотрении обращения",
                               "О командировании специалистов",
                               "О проведении инвентаризации",
                               "Об участии в семинаре",
                               "О замене приборов учёта",
                               "О благоустройстве прилегающей территории",
                               "О повышении квалификации работников",
                               "О работе с обращениями граждан",
                               "О соблюдении требований охраны труда",
                               "О предоставлении копий документов",
                               "Об уточнении реквизитов",
                               "О закупке оргтехники",
                               "О переносе сроков исполнения",
                               "О заключении договора аренды"};
const char* const kQuarters[] = {"I", "II", "III", "IV"};

const char* const kSentences[] = {"Просят представить сведения в срок до %D.",
                                  "Направлен проект документа для согласования.",
                                  "Сообщают о результатах проведённой проверки.",
                                  "Требуется подготовить ответ с приложением копий подтверждающих документов.",
                                  "Предлагают провести рабочее совещание с участием представителей сторон.",
                                  "Заявитель просит разобраться в сложившейся ситуации и принять меры.",
                                  "Указаны замечания, которые необходимо устранить до %D.",
                                  "Просят согласовать график выполнения работ.",
                                  "Информируют об изменении порядка представления отчётности.",
                                  "Приложены расчёты и пояснительная записка.",
                                  "Просят сообщить о принятых мерах.",
                                  "Направлена форма отчёта и методические рекомендации по её заполнению.",
                                  "Запрашивают копии договоров за текущий год.",
                                  "Сообщают о переносе сроков поставки оборудования.",
                                  "Просят выделить специалиста для участия в работе комиссии.",
                                  "Выражено недовольство несвоевременным ответом на ранее направленное обращение.",
                                  "Предлагают заключить дополнительное соглашение к договору.",
                                  "Уведомляют о проведении плановой выездной проверки с %D.",
                                  "Просят оплатить задолженность по счёту.",
                                  "Направлены предложения по совершенствованию работы.",
                                  "Сообщают о назначении ответственного лица.",
                                  "Ответ необходимо направить в установленный законом срок.",
                                  "К письму приложен перечень вопросов для обсуждения.",
                                  "Просят рассмотреть возможность предоставления помещения."};
const char* const kResolutions1[] = {"Подготовить ответ в установленный срок.",
                                     "Рассмотреть и доложить.",
                                     "К исполнению.",
                                     "Прошу подготовить предложения.",
                                     "Ознакомить заинтересованных работников.",
                                     "Подготовить проект приказа.",
                                     "Представить информацию к сроку.",
                                     "Взять на контроль.",
                                     "Согласовать с юридическим отделом.",
                                     "Организовать исполнение, о результатах доложить.",
                                     "Прошу рассмотреть и дать заключение.",
                                     "Для сведения и работы.",
                                     "Подготовить справку к совещанию.",
                                     "Дать разъяснения заявителю."};
const char* const kResolutions2[] = {"Согласен.",
                                     "Исполнить в срок.",
                                     "Ответ согласовать со мной.",
                                     "Привлечь планово-экономический отдел.",
                                     "Срок исполнения продлить до %D.",
                                     "Подготовить ответ за моей подписью.",
                                     "Обеспечить исполнение.",
                                     "Доложить о результатах на планёрке.",
                                     "Ознакомлен.",
                                     "Учесть при подготовке плана."};
const char* const kDecisions[] = {"Принято к сведению", "Удовлетворено",          "Отказано",       "Дан ответ",
                                  "Разъяснено",         "Согласовано",            "Оплачено",       "Договор заключён",
                                  "Передано в отдел кадров", "Отложено до решения", "Исполнено"};

// ---- helpers --------------------------------------------------------------------------------

QString u(const char* s) { return QString::fromUtf8(s); }

// Cuts a UTF-8 text to at most n characters; the generator keeps within the field sizes by
// itself, this only makes sure of it.
QByteArray fit(QByteArray s, int n)
{
    int chars = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if ((uchar(s[i]) & 0xC0) != 0x80 && ++chars > n) {
            s.truncate(i);
            break;
        }
    return s;
}
QByteArray fit(const QString& s, int n) { return s.left(n).toUtf8(); }

struct Person {
    QString surname, name, patronymic;
    QString full() const { return surname + QLatin1Char(' ') + name + QLatin1Char(' ') + patronymic; }
    QString brief() const { return surname + QLatin1Char(' ') + name.left(1) + QLatin1Char('.') + patronymic.left(1) + QLatin1Char('.'); }
};

Person person(Rng& r)
{
    const bool female = r.chance(0.5);
    QString s = u(r.pick(kSurnames));
    if (female)
        s += QChar(0x0430);  // а
    return {s, u(female ? r.pick(kFemaleNames) : r.pick(kMaleNames)), u(r.pick(kPatronymics)[female ? 1 : 0])};
}

QString company(Rng& r)
{
    QString name = u(r.pick(kCompanyHeads)) + u(r.pick(kCompanyTails));
    return u(r.pick(kCompanyForms)) + QStringLiteral(" «") + name + QStringLiteral("»");
}

QString organisation(Rng& r)
{
    const int k = r.below(10);
    if (k < 3)
        return u(r.pick(kBodies));
    if (k < 5)
        return u(r.pick(kInstitutions)).arg(r.range(1, 150));
    return company(r);
}

// `count` distinct texts from `make`, fewer if it cannot find that many.
QVector<QString> distinct(int count, Rng& r, const std::function<QString(Rng&)>& make)
{
    QVector<QString> out;
    QSet<QString> seen;
    for (int tries = 0; out.size() < count && tries < count * 50 + 100; ++tries) {
        QString s = make(r);
        if (!seen.contains(s)) {
            seen.insert(s);
            out << s;
        }
    }
    return out;
}

int codeCount(int n) { return std::clamp(n, 1, 32767); }

// Dates as stored (ISO) and as typed into texts, for every day the generator can use.
class Days {
public:
    Days() : m_base(2000, 1, 1)
    {
        const int n = int(m_base.daysTo(QDate(2099, 12, 31))) + 1;
        m_iso.reserve(n);
        m_dotted.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QDate d = m_base.addDays(i);
            m_iso << d.toString(Qt::ISODate).toLatin1();
            m_dotted << d.toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
        }
    }
    int last() const { return int(m_iso.size()) - 1; }
    int of(const QDate& d) const { return std::clamp(int(m_base.daysTo(d)), 0, last()); }
    int clamp(int day) const { return std::clamp(day, 0, last()); }
    const QByteArray& iso(int day) const { return m_iso[clamp(day)]; }
    const QByteArray& dotted(int day) const { return m_dotted[clamp(day)]; }
    int year(int day) const { return m_base.addDays(clamp(day)).year(); }

private:
    QDate m_base;
    QVector<QByteArray> m_iso, m_dotted;
};

QVariant text(const QByteArray& s) { return s.isEmpty() ? QVariant() : QVariant(s); }
QVariant code(int c) { return c > 0 ? QVariant(qlonglong(c)) : QVariant(); }
QVariant day(const Days& days, int d) { return d < 0 ? QVariant() : QVariant(days.iso(d)); }

QByteArray withDate(const char* pattern, const Days& days, int d)
{
    QByteArray s(pattern);
    const qsizetype at = s.indexOf("%D");
    if (at >= 0)
        s.replace(at, 2, days.dotted(d));
    return s;
}

struct Refs {
    QVector<QString> authors, types, executors, rez, rez2;
    QVector<Person> executorPeople;
    int clients = 0;
};

// ---- writer ---------------------------------------------------------------------------------

class Filler {
public:
    Filler(db::Connection& c, const DemoSize& s)
        : m_c(c), m_s(s), m_rng(s.seed),
          m_today(m_days.of(s.today.isValid() ? s.today : QDate::currentDate()))
    {
        m_first = std::max(0, m_today - 365 * std::max(1, s.years));
    }

    DemoSummary run()
    {
        referenceBooks();
        constants();
        const int inA = std::max(0, m_s.incomingArchive), in = std::max(0, m_s.incoming);
        const int outA = std::max(0, m_s.outgoingArchive), out = std::max(0, m_s.outgoing);
        incoming(in, inA);
        outgoing(out, outA);
        DemoSummary sum;
        sum << qMakePair(QStringLiteral("Doc_in"), in) << qMakePair(QStringLiteral("Doc_out"), out)
            << qMakePair(QStringLiteral("Doc_inA"), inA) << qMakePair(QStringLiteral("Doc_outA"), outA)
            << qMakePair(QStringLiteral("Avtor"), int(m_refs.authors.size())) << qMakePair(QStringLiteral("Tip"), int(m_refs.types.size()))
            << qMakePair(QStringLiteral("Isp_in"), int(m_refs.executors.size()))
            << qMakePair(QStringLiteral("Client"), m_refs.clients) << qMakePair(QStringLiteral("Constant"), 1)
            << qMakePair(QStringLiteral("Rez"), int(m_refs.rez.size())) << qMakePair(QStringLiteral("Rez2"), int(m_refs.rez2.size()));
        return sum;
    }

private:
    std::unique_ptr<db::Statement> insert(const QString& table, const QStringList& cols)
    {
        QStringList q, marks;
        for (const QString& c : cols) {
            q << m_c.quote(c);
            marks << QStringLiteral("?");
        }
        return m_c.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_c.quote(table), q.join(','), marks.join(',')));
    }
    static void write(db::Statement& st, std::initializer_list<QVariant> values)
    {
        int i = 0;
        for (const QVariant& v : values)
            st.bind(i++, v);
        st.step();
        st.reset();
    }

    void nameBook(const char* table, const char* field, int size, const QVector<QString>& names)
    {
        auto st = insert(QString::fromLatin1(table), {QStringLiteral("Id"), QString::fromLatin1(field)});
        for (int i = 0; i < names.size(); ++i)
            write(*st, {qlonglong(i + 1), fit(names[i], size)});
    }

    void referenceBooks()
    {
        Rng& r = m_rng;
        m_refs.authors = distinct(codeCount(m_s.authors), r, [](Rng& g) {
            return g.chance(0.3) ? person(g).brief() : organisation(g);
        });
        for (int i = 0; i < std::min<int>(codeCount(m_s.types), int(std::size(kTypes))); ++i)
            m_refs.types << u(kTypes[i]);
        QSet<QString> seen;
        for (int tries = 0; m_refs.executorPeople.size() < codeCount(m_s.executors) && tries < m_s.executors * 50 + 100; ++tries) {
            const Person p = person(r);
            if (!seen.contains(p.full())) {
                seen.insert(p.full());
                m_refs.executorPeople << p;
                m_refs.executors << p.full();
            }
        }
        const int nrez = codeCount(m_s.resolutionAuthors);
        // The head of the organisation (see constants()) signs first; the deputies follow.
        m_refs.rez = distinct(nrez - 1, r, [](Rng& g) { return u(g.pick(kPositions1)) + QLatin1Char(' ') + person(g).brief(); });
        m_refs.rez.prepend(u("Директор Соколов В.А."));
        m_refs.rez2 = distinct(nrez, r, [](Rng& g) { return u(g.pick(kPositions2)) + QLatin1Char(' ') + person(g).brief(); });

        nameBook("Avtor", "Avtor", 60, m_refs.authors);
        nameBook("Tip", "Tip", 40, m_refs.types);
        nameBook("Isp_in", "Isp", 60, m_refs.executors);
        nameBook("Rez", "Rez", 60, m_refs.rez);
        nameBook("Rez2", "Rez", 60, m_refs.rez2);

        auto st = insert(QStringLiteral("Client"),
                         {QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("Adres"), QStringLiteral("Boss"), QStringLiteral("Phone")});
        const QVector<QString> names = distinct(codeCount(m_s.clients), r, [](Rng& g) { return organisation(g); });
        for (int i = 0; i < names.size(); ++i) {
            const auto& city = r.pick(kCities);
            QString adres = QStringLiteral("%1%2, %3, %4, д. %5")
                                .arg(u(city[0]))
                                .arg(r.range(1, 999), 3, 10, QLatin1Char('0'))
                                .arg(u(city[1]), u(r.pick(kStreets)))
                                .arg(r.range(1, 180));
            if (r.chance(0.4))
                adres += QStringLiteral(", оф. %1").arg(r.range(1, 450));
            const QString phone = QStringLiteral("+7 (%1) %2-%3-%4")
                                      .arg(r.pick(kPhoneCodes))
                                      .arg(r.range(200, 999))
                                      .arg(r.range(0, 99), 2, 10, QLatin1Char('0'))
                                      .arg(r.range(0, 99), 2, 10, QLatin1Char('0'));
            write(*st, {qlonglong(i + 1), fit(names[i], 80), fit(adres, 120), r.chance(0.9) ? QVariant(fit(person(r).full(), 60)) : QVariant(),
                        r.chance(0.95) ? QVariant(fit(phone, 30)) : QVariant()});
        }
        m_refs.clients = int(names.size());
    }

    void constants()
    {
        const QVariantList values = {fit(u("Министерство промышленности и торговли Самарской области"), 120), fit(u("г. Самара"), 60),
                                     fit(u("ГБУ «Региональный центр технического надзора»"), 120),
                                     fit(u("Соколов Виктор Андреевич"), 60), fit(u("Кузнецова Марина Викторовна"), 60)};
        const QString set = QStringLiteral("\"Vedom\" = ?, \"Mesto\" = ?, \"Name\" = ?, \"Boss\" = ?, \"Otv\" = ?");
        auto up = m_c.prepare(QStringLiteral("UPDATE \"Constant\" SET %1 WHERE rowid = (SELECT min(rowid) FROM \"Constant\")").arg(set));
        for (int i = 0; i < values.size(); ++i)
            up->bind(i, values[i]);
        up->step();
        if (m_c.changes() == 0) {
            auto ins = insert(QStringLiteral("Constant"),
                              {QStringLiteral("Vedom"), QStringLiteral("Mesto"), QStringLiteral("Name"), QStringLiteral("Boss"), QStringLiteral("Otv")});
            for (int i = 0; i < values.size(); ++i)
                ins->bind(i, values[i]);
            ins->step();
        }
    }

    QByteArray title(int d)
    {
        Rng& r = m_rng;
        QByteArray s(r.pick(kTopics));
        switch (r.below(8)) {
        case 0: s += " за "; s += r.pick(kQuarters); s += " квартал "; s += QByteArray::number(m_days.year(d)); s += " года"; break;
        case 1: s += " на "; s += QByteArray::number(m_days.year(d) + 1); s += " год"; break;
        case 2: s += " по состоянию на "; s += m_days.dotted(d - r.range(1, 20)); break;
        case 3:
            s += " в соответствии с письмом от "; s += m_days.dotted(d - r.range(5, 60));
            s += " № "; s += QByteArray::number(r.range(1, 4000));
            break;
        case 4: s += " (повторно)"; break;
        default: break;
        }
        return s;
    }

    QByteArray summary(int d)
    {
        Rng& r = m_rng;
        QByteArray s;
        int used[3] = {-1, -1, -1};
        for (int i = 0, n = r.range(1, 3); i < n; ++i) {
            int k = r.below(int(std::size(kSentences)));
            while (k == used[0] || k == used[1])
                k = (k + 1) % int(std::size(kSentences));
            used[i] = k;
            if (i)
                s += ' ';
            s += withDate(kSentences[k], m_days, d + r.range(7, 30));
        }
        return s;
    }

    int ref(int count, double emptyShare) { return count > 0 && !m_rng.chance(emptyShare) ? m_rng.range(1, count) : 0; }

    // The incoming cards, oldest first; the oldest `archived` of them went to the archive, so
    // the two tables never share an Id and the register's counter goes on after both.
    void incoming(int n, int archived)
    {
        const QStringList cols = {QStringLiteral("Id"),     QStringLiteral("Nom"),     QStringLiteral("Date"),     QStringLiteral("Regnom"),
                                  QStringLiteral("Tip"),    QStringLiteral("Avtor"),   QStringLiteral("Nazvan"),   QStringLiteral("Isp"),
                                  QStringLiteral("Fabula"), QStringLiteral("Date_isp"), QStringLiteral("Kontrol"), QStringLiteral("A1_rez"),
                                  QStringLiteral("A2_rez"), QStringLiteral("Rez1"),    QStringLiteral("Rez2"),     QStringLiteral("Data_isp")};
        auto reg = insert(QStringLiteral("Doc_in"), cols);
        auto arc = insert(QStringLiteral("Doc_inA"), cols);
        const QByteArray onControl = QByteArray("Контроль"), executed = QByteArray("Исполнено");
        const int total = n + archived, span = std::max(1, m_today - m_first);
        // Recent cards are mostly still on control (some of them already overdue); of the older
        // ones just enough stay on control, long overdue, to reach the wanted share.
        const int recentDays = 45;
        const double recentShare = std::min(1.0, double(recentDays) / span), recentControl = 0.55;
        const double oldControl = recentShare >= 1.0 ? 0.0 : std::clamp((m_s.onControl - recentShare * recentControl) / (1.0 - recentShare), 0.0, 1.0);
        Rng& r = m_rng;
        int regnom = 0;
        for (int i = 0; i < total; ++i) {
            const bool inArchive = i < archived;
            const int d = m_first + int(qint64(i) * span / std::max(1, total));
            QByteArray nom;
            switch (r.below(10)) {
            case 0: nom = "б/н"; break;
            case 1: case 2: case 3: nom = QByteArray::number(r.range(1, 9999)); break;
            default:
                nom = QByteArray::number(r.range(1, 20)).rightJustified(2, '0') + '-' + QByteArray::number(r.range(1, 30)).rightJustified(2, '0')
                    + '/' + QByteArray::number(r.range(1, 2999));
            }
            QByteArray regText;
            if (regnom > 0 && r.chance(0.05))
                regText = QByteArray::number(regnom) + '/' + QByteArray::number(r.range(2, 3));  // a follow-up of the previous card
            else
                regText = QByteArray::number(++regnom);
            const bool recent = m_today - d < recentDays;
            int due = -1, done = -1;
            QByteArray kontrol;
            const double pc = inArchive ? 0.0 : (recent ? recentControl : oldControl);
            const double x = double(r.next() >> 11) * (1.0 / 9007199254740992.0);
            if (x < pc) {
                kontrol = onControl;
                due = d + r.range(10, 30);
            } else if (inArchive || x < pc + (recent ? 0.25 : 0.65)) {
                kontrol = executed;
                due = r.chance(0.9) ? d + r.range(10, 30) : -1;
                done = std::min(m_today, d + r.range(1, 40));
            } else if (r.chance(0.1)) {
                due = d + r.range(10, 30);
            }
            const int a1 = ref(int(m_refs.rez.size()), 0.15), a2 = ref(int(m_refs.rez2.size()), 0.6);
            QByteArray rez1 = a1 ? QByteArray(r.pick(kResolutions1)) : QByteArray();
            QByteArray rez2 = a2 ? withDate(r.pick(kResolutions2), m_days, d + r.range(30, 60)) : QByteArray();
            db::Statement& st = inArchive ? *arc : *reg;
            write(st, {qlonglong(i + 1), fit(nom, 10), day(m_days, d), fit(regText, 10), code(ref(int(m_refs.types.size()), 0.03)),
                       code(ref(int(m_refs.authors.size()), 0.05)), text(title(d)), code(ref(int(m_refs.executors.size()), 0.1)),
                       text(summary(d)), day(m_days, due), text(fit(kontrol, 9)), code(a1), code(a2), text(rez1), text(rez2),
                       day(m_days, done)});
        }
    }

    void outgoing(int n, int archived)
    {
        const QStringList cols = {QStringLiteral("Id"),     QStringLiteral("Nom"),    QStringLiteral("Date_doc"),  QStringLiteral("Ish_N"),
                                  QStringLiteral("Avtor"),  QStringLiteral("Nazvan"), QStringLiteral("Podpis"),    QStringLiteral("Client"),
                                  QStringLiteral("Date_otpr"), QStringLiteral("Resh"), QStringLiteral("Date_isp")};
        auto reg = insert(QStringLiteral("Doc_out"), cols);
        auto arc = insert(QStringLiteral("Doc_outA"), cols);
        QVector<QByteArray> drafters;
        for (const Person& p : m_refs.executorPeople)
            drafters << fit(p.brief(), 25);
        const int total = n + archived, span = std::max(1, m_today - m_first);
        Rng& r = m_rng;
        int year = -1, number = 0;
        for (int i = 0; i < total; ++i) {
            const bool inArchive = i < archived;
            const int d = m_first + int(qint64(i) * span / std::max(1, total));
            if (m_days.year(d) != year) {  // numbering starts again every year
                year = m_days.year(d);
                number = 0;
            }
            ++number;
            const double nom = r.chance(0.02) ? number + 0.5 : double(number);
            const QByteArray dept = QByteArray::number(r.range(1, 12)).rightJustified(2, '0');
            QByteArray ish = dept + '-' + QByteArray::number(r.range(1, 40)).rightJustified(2, '0') + '/' + QByteArray::number(number);
            if (ish.size() > 12)
                ish = dept + '-' + QByteArray::number(number);
            QByteArray title;
            if (r.chance(0.35)) {
                title = "Ответ на запрос от ";
                title += m_days.dotted(d - r.range(3, 30));
                title += " № ";
                title += QByteArray::number(r.range(1, 3000));
            } else
                title = this->title(d);
            const int sent = (m_today - d < 3 && r.chance(0.5)) || r.chance(0.03) ? -1 : std::min(m_today, d + r.range(0, 3));
            const bool decided = inArchive || (m_today - d > 30 ? r.chance(0.8) : r.chance(0.3));
            const int client = ref(m_refs.clients, 0.03);
            db::Statement& st = inArchive ? *arc : *reg;
            write(st, {qlonglong(i + 1), nom, day(m_days, d), fit(ish, 12), drafters.isEmpty() || r.chance(0.05) ? QVariant() : QVariant(r.pick(drafters)),
                       text(title), code(ref(int(m_refs.rez.size()), 0.05)), client ? QVariant(double(client)) : QVariant(),
                       day(m_days, sent), decided ? QVariant(fit(QByteArray(r.pick(kDecisions)), 25)) : QVariant(),
                       decided ? day(m_days, std::min(m_today, d + r.range(1, 30))) : QVariant()});
        }
    }

    db::Connection& m_c;
    const DemoSize& m_s;
    Rng m_rng;
    Days m_days;
    int m_today;
    int m_first = 0;
    Refs m_refs;
};

// True when any table holds a row other than the one empty row of constants that a new
// database has.
bool holdsData(db::Connection& c)
{
    for (const TableDef& t : schema()) {
        if (t.name == QLatin1String("Constant")) {
            auto st = c.prepare(QStringLiteral("SELECT count(*), count(coalesce(\"Vedom\", \"Mesto\", \"Name\", \"Boss\", \"Otv\")) FROM \"Constant\""));
            st->step();
            if (st->column(0).toLongLong() > 1 || st->column(1).toLongLong() > 0)
                return true;
            continue;
        }
        auto st = c.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(c.quote(t.name)));
        st->step();
        if (st->column(0).toLongLong() != 0)
            return true;
    }
    return false;
}

// How many cards, besides an archive's own, make the batch of its clearing a week ago.
int clearedOf(int archived) { return archived > 0 ? std::max(1, archived / 10) : 0; }

// The oldest cards of each archive as the batch of a clearing a week ago, so that putting a
// batch back can be tried.
void clearedBatches(db::Connection& c, DemoSummary& sum, const DemoSize& size, const QDate& today)
{
    const QString at = QDateTime(today.addDays(-7), QTime(16, 30), Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
    qint64 batch = 0;
    for (const QString& archive : cleared::archives()) {
        const qint64 kept = clearedOf(archive == QLatin1String("Doc_inA") ? size.incomingArchive : size.outgoingArchive);
        if (kept == 0)
            continue;
        const QString store = c.quote(cleared::storeOf(archive)), from = c.quote(archive);
        c.exec(QStringLiteral("INSERT INTO \"Cleared\" VALUES (%1, '%2', '%3', %4)").arg(++batch).arg(at, archive).arg(kept));
        c.exec(QStringLiteral("INSERT INTO %1 SELECT %2, * FROM %3 ORDER BY \"Id\" LIMIT %4").arg(store).arg(batch).arg(from).arg(kept));
        c.exec(QStringLiteral("DELETE FROM %1 WHERE \"Id\" IN (SELECT \"Id\" FROM %2)").arg(from, store));
        for (auto& [table, rows] : sum)
            if (table == archive)
                rows -= int(kept);
        sum << qMakePair(cleared::storeOf(archive), int(kept));
    }
    if (batch > 0)
        sum << qMakePair(cleared::kBatches, int(batch));
}

// A small letter as a PDF of `pages` pages, made by hand: one standard font, a line per page.
QByteArray demoPdf(int pages, const QByteArray& title)
{
    QVector<QByteArray> objects;
    QByteArray kids;
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(4 + 2 * p) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int p = 0; p < pages; ++p) {
        const QByteArray text = "BT /F1 18 Tf 72 760 Td (" + title + ") Tj 0 -30 Td (Page " + QByteArray::number(p + 1) + " of "
            + QByteArray::number(pages) + ") Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                       + QByteArray::number(5 + 2 * p) + " 0 R >>"
                << "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    }
    QByteArray out = "%PDF-1.4\n";
    QVector<qint64> at;
    for (int i = 0; i < objects.size(); ++i) {
        at << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 a : at)
        out += QByteArray::number(a).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A few files on the first cards of each register, so that the files window has something to
// show: the same letter on two cards is stored once.
void demoFiles(db::Connection& c, DemoSummary& sum, const QDate& today)
{
    files::AddOptions o;
    o.user = QStringLiteral("demo");
    o.now = QDateTime(today, QTime(9, 0), Qt::UTC);
    int added = 0;
    const auto attach = [&](const QString& table, const QByteArray& data, const QString& name) {
        const QVariant card = [&] {
            auto st = c.prepare(QStringLiteral("SELECT min(\"Id\") FROM %1").arg(c.quote(table)));
            return db::readValue(*st);
        }();
        if (card.isNull())
            return;
        QBuffer b;
        b.setData(data);
        b.open(QIODevice::ReadOnly);
        files::add(c, table, card.toLongLong(), b, name, o);
        ++added;
    };
    const QByteArray letter = demoPdf(3, "Registron: demo letter");
    attach(QStringLiteral("Doc_in"), letter, QStringLiteral("Письмо.pdf"));
    attach(QStringLiteral("Doc_in"), "Scanned at the front desk.\n", QStringLiteral("Примечание.txt"));
    attach(QStringLiteral("Doc_out"), letter, QStringLiteral("Ответ на письмо.pdf"));
    if (added == 0)
        return;
    const auto rows = [&](const QString& table) {
        auto st = c.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(c.quote(table)));
        return int(db::readValue(*st).toLongLong());
    };
    sum << qMakePair(files::kContent, rows(files::kContent)) << qMakePair(files::kParts, rows(files::kParts))
        << qMakePair(files::kAttachments, added);
}

} // namespace

DemoSize DemoSize::benchmark(int incoming)
{
    DemoSize s;
    s.incoming = incoming;
    s.outgoing = incoming / 3;
    s.incomingArchive = std::max(6, incoming / 100);
    s.outgoingArchive = std::max(6, incoming / 300);
    s.authors = 400;
    s.types = 24;
    s.executors = 250;
    s.resolutionAuthors = 40;
    s.clients = 300;
    s.onControl = 0.10;
    s.years = 25;
    s.bulk = true;
    return s;
}

namespace {
// Fills an open database whose layout was checked, in one transaction: a database file
// besides with the batches of an earlier clearing, and a big register without the indexes.
DemoSummary fill(db::Connection& c, const DemoSize& size, bool file, bool rebuildIndexes)
{
    c.begin(true);
    try {
        // made-up data have no history: the journal starts with what is done to them
        db::journal::Quiet quiet(c, schema());
        // Building an index over the finished table is quicker than keeping it up to date row
        // by row; the same indexes are made again before the commit.
        if (rebuildIndexes)
            for (const TableDef& t : schema())
                for (const IndexDef& ix : t.indexes)
                    c.exec(c.sql().dropIndex(ix.name));
        DemoSize withCleared = size;
        if (file) {
            withCleared.incomingArchive += clearedOf(size.incomingArchive);
            withCleared.outgoingArchive += clearedOf(size.outgoingArchive);
        }
        Filler f(c, withCleared);
        DemoSummary sum = f.run();
        if (file)
            clearedBatches(c, sum, size, size.today.isValid() ? size.today : QDate::currentDate());
        demoFiles(c, sum, size.today.isValid() ? size.today : QDate::currentDate());
        if (rebuildIndexes)
            for (const TableDef& t : schema())
                for (const IndexDef& ix : t.indexes)
                    c.exec(c.sql().createIndex(ix.name, t.name, ix.columns, ix.unique));
        // the text indexes, filled card by card, merged
        for (const TableDef& t : schema())
            for (const db::TextIndex& ix : t.textIndexes)
                for (const QString& st : c.sql().textIndexes().tidy(t.name, ix))
                    c.exec(st);
        quiet.restore();
        c.commit();
        return sum;
    } catch (...) {
        c.rollback();
        throw;
    }
}
} // namespace

DemoSummary fillDemo(const QString& dir, const DemoSize& size)
{
    const QString path = QDir(dir).filePath(db::Database::databaseFileName());
    if (!QFileInfo::exists(path))
        createDatabase(dir);
    const QStringList problems = checkDatabase(dir);
    if (!problems.isEmpty())
        throw db::DbError(QStringLiteral("Demo data cannot go into '%1': %2").arg(dir, problems.first()));
    auto c = db::openDatabaseFile(path);
    if (holdsData(*c))
        throw db::DbError(QStringLiteral("The database in '%1' already holds data; demo data goes only into an empty database").arg(dir));
    std::optional<db::BulkScope> bulk;
    if (size.bulk)
        bulk.emplace(*c, db::Connection::BulkMode::Unsafe);
    return fill(*c, size, true, size.bulk);
}

DemoSummary fillDemo(db::Connection& c, const DemoSize& size)
{
    const QStringList problems = checkLayout(c);
    if (!problems.isEmpty())
        throw db::DbError(QStringLiteral("Demo data cannot go into this database: %1").arg(problems.first()));
    if (holdsData(c))
        throw db::DbError(QStringLiteral("The database already holds data; demo data goes only into an empty database"));
    return fill(c, size, false, false);
}

} // namespace tools
