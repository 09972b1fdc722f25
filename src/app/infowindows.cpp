#include "infowindows.h"

#include "pictures.h"
#include "ui_aboutbox.h"
#include "ui_form13.h"
#include "version/version.h"

#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

// the resources live in a static library, so they are registered by hand
static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace {
// Independent top-level windows that keep their own frame: help is resizable, about fixed.
constexpr Qt::WindowFlags kHelpFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
    | Qt::WindowCloseButtonHint;

// The help text is only read: every key that moves through a text scrolls it, whatever the
// text box would make of the key itself (a read-only box passes some of them on unused).
class ScrollKeys : public QObject {
public:
    explicit ScrollKeys(QPlainTextEdit* memo) : QObject(memo), m_memo(memo) { memo->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != m_memo || (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride))
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const QAbstractSlider::SliderAction action = actionFor(k);
        if (action == QAbstractSlider::SliderNoAction)
            return false;
        e->accept();
        if (e->type() == QEvent::KeyPress)
            m_memo->verticalScrollBar()->triggerAction(action);
        return true;
    }

private:
    static QAbstractSlider::SliderAction actionFor(const QKeyEvent* k)
    {
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool plain = mods == Qt::NoModifier, ctrl = mods == Qt::ControlModifier;
        switch (k->key()) {
        case Qt::Key_PageDown: return plain ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderNoAction;
        case Qt::Key_PageUp: return plain ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderNoAction;
        case Qt::Key_Down: return plain || ctrl ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderNoAction;
        case Qt::Key_Up: return plain || ctrl ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderNoAction;
        case Qt::Key_Home: return plain || ctrl ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderNoAction;
        case Qt::Key_End: return plain || ctrl ? QAbstractSlider::SliderToMaximum : QAbstractSlider::SliderNoAction;
        case Qt::Key_Space:
            return plain                           ? QAbstractSlider::SliderPageStepAdd
                   : mods == Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                   : QAbstractSlider::SliderNoAction;
        default: return QAbstractSlider::SliderNoAction;
        }
    }

    QPlainTextEdit* m_memo;
};
} // namespace

TForm13::TForm13(QWidget* parent) : QWidget(parent, kHelpFlags), ui(new Ui::TForm13)
{
    initAppResources();
    ui->setupUi(this);
    // the outer size is what is given; the client area is that less a usual frame
    resize(327, 253);
    move(56, 3);
    ui->Memo1->setPlainText(helpText());
    ui->Memo1->setAccessibleName(windowTitle());
    new ScrollKeys(ui->Memo1);
    // a click anywhere in the window leaves the keys with the text
    setFocusProxy(ui->Memo1);
}

TForm13::~TForm13() { delete ui; }

QString TForm13::helpText()
{
    QFile f(QStringLiteral(":/help.txt"));
    f.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(f.readAll());
    // the file ends its last (empty) line with a newline that is not part of the text
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

TAboutBox::TAboutBox(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui(new Ui::TAboutBox)
{
    ui->setupUi(this);
    setFixedSize(298, 177);
    move(2, 2);
    // the form's text with the number of this build, which the commands' --version print too
    ui->Version->setText(QStringLiteral("Версия : %1").arg(version::number()));
}

void TAboutBox::showEvent(QShowEvent* e)
{
    // drawn when first seen rather than at every start of the program
    if (ui->ProgramIcon->pixmap().isNull())
        ui->ProgramIcon->setPixmap(pictures::programPicture());
    QWidget::showEvent(e);
}

TAboutBox::~TAboutBox() { delete ui; }
