/*
 * Shows the sample task text in a modal window that is kept for later openings. ShowTestRTF
 * creates the window if the global pointer is null, then runs it until it is closed. The
 * constructor binds the view to a field of the main window's data source, and showing or
 * activating the window selects variant 0 in the table.
 */
#include "screens/TestRTF.h"

#include "rtfview/dbrichedit.h"
#include "screens/IntakeControls.h"
#include "shell/mainwindow.h"
#include "station/textviews.h"
#include "ui/app.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QPointer<screens::TfrmTestRTF> frmTestRTF;

namespace screens {

using namespace intake;

TfrmTestRTF::TfrmTestRTF(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmTestRTF"));
    setWindowTitle(QStringLiteral("Проверка отображения текста заданий"));
    setFixedSize(station::kTestWindowWidth, station::kTestWindowHeight);
    setModal(true);

    QVBoxLayout* layout = TextViewLayout(this, RxDBRichEdit1, QStringLiteral("Образец текста задания"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(station::kTestWindowPanelHeight);
    Button1 = new QPushButton(QStringLiteral("Закрыть"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(ArialFont(14, false));
    Button1->setGeometry((station::kTestWindowWidth - 120) / 2, 4, 120, 33);
    Button1->setDefault(true);
    layout->addWidget(Panel1);

    connect(Button1, &QPushButton::clicked, this, ui::Handler(this, &TfrmTestRTF::Button1Click));

    RxDBRichEdit1->bind(&frmMain->ds_complects, QStringLiteral("TestRTF"));
}

bool TfrmTestRTF::event(QEvent* event)
{
    // The event is not consumed: the base class still gets it after the variant is selected.
    if (event->type() == QEvent::WindowActivate)
        ui::RunHandler([this] { FormActivate(); });
    return QDialog::event(event);
}

void TfrmTestRTF::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without a primary screen the window keeps its position. Subtracting the centre of its own
    // rectangle turns the screen's centre into the top left corner.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    Button1->setFocus();
    // A session without a window manager may never activate the window; the
    // sample must be that of variant 0 all the same.
    ui::RunHandler([this] { FormActivate(); });
}

void TfrmTestRTF::FormActivate() { materials::SelectVariant(frmMain->complects, 0); }

void TfrmTestRTF::Button1Click() { close(); }

void ShowTestRTF()
{
    // A QPointer turns null when its object is destroyed, so a lost window is created again rather
    // than used.
    if (!frmTestRTF)
        frmTestRTF = new TfrmTestRTF(frmMain);
    frmTestRTF->exec();
}

} // namespace screens
