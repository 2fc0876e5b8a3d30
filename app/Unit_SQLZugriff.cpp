#include "Unit_SQLZugriff.h"

#include "Application.h"
#include "ColorMemo.h"
#include "DBGrid.h"
#include "Exceptions.h"
#include "MemoEdit.h"
#include "PlatformTexts.h"
#include "QKOpenDialog.h"
#include "QKSaveDialog.h"
#include "SqlRules.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

const char* const SWarningText = "Diese Programm erlaubt ihnen über SQL\r"
                                 "u n b e s c h r ä n k t e n  Zugriff\r"
                                 "auf die Korvalin Datenbank.\r"
                                 "\r"
                                 "Sie sollten sich genau sicher sein was sie tun!";

namespace {

// A panel with the default bevel: a raised edge one pixel wide around its single child.
QFrame* NewPanel(QWidget* Parent, const char* Name) {
    auto* Panel = new QFrame(Parent);
    Panel->setObjectName(QString::fromLatin1(Name));
    Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel->setLineWidth(1);
    Panel->setFocusPolicy(Qt::NoFocus);
    Panel->setAccessibleName(QString::fromLatin1(Name));
    return Panel;
}

// For panels whose child takes the whole area. Panel2 does without it, as its button sits at fixed
// coordinates.
void FillPanel(QFrame* Panel, QWidget* Child) {
    auto* Layout = new QVBoxLayout(Panel);
    Layout->setContentsMargins(0, 0, 0, 0); // the one-pixel bevel is the frame itself
    Layout->setSpacing(0);
    Layout->addWidget(Child);
}

} // namespace

// Rounds to the nearest pixel. With a text height of 16, FScale is 16 / 13 = 1.23 and S(28) turns
// 34.46 into 34; with a height of 13 the design value comes back unchanged.
int TForm1::S(int DesignPixels) const {
    return static_cast<int>(std::lround(DesignPixels * FScale));
}

QFont TForm1::DesignFont() {
    QFont Font(QStringLiteral("MS Sans Serif"));
    // A size in pixels, unlike one in points, does not change with the screen's dots per inch.
    Font.setPixelSize(11);
    return Font;
}

TForm1::TForm1(QWidget* Parent, const QFont& WindowFont) : TForm(Parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(SApplicationTitle));
    setAccessibleName(windowTitle());

    setFont(WindowFont);
    FScale = double(QFontMetrics(WindowFont).height()) / DesignTextHeight;
    {
        QPalette P = palette();
        P.setColor(QPalette::Window, P.color(QPalette::Button));
        setPalette(P);
    }

    auto* Client = new QWidget(this);
    auto* Column = new QVBoxLayout(Client);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);

    // Created in tab order: grid, button, editor.
    Panel1 = NewPanel(Client, "Panel1");
    DBGrid1 = new TDBGrid(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Ergebnis"));
    DataSource1.SetDataSet(&Query1);
    DataSource1.OnError = [](std::exception_ptr E) {
        TApplication::Instance()->Guard([&] { std::rethrow_exception(E); });
    };
    DBGrid1->setModel(&DataSource1);
    DBGrid1->horizontalHeader()->setFont(WindowFont);
    DBGrid1->verticalHeader()->setDefaultSectionSize(S(18));
    FillPanel(Panel1, DBGrid1);

    Panel2 = NewPanel(Client, "Panel2");
    Panel2->setFixedHeight(S(28));
    Button1 = new QPushButton(QStringLiteral("OpenSQL"), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(QStringLiteral("OpenSQL"));
    Button1->setGeometry(S(324), S(4), S(75), S(21));

    Panel3 = NewPanel(Client, "Panel3");
    Panel3->setFixedHeight(S(293));
    MemoSQLEdit = new TMemoEdit(Panel3);
    MemoSQLEdit->setObjectName(QStringLiteral("MemoSQL"));
    MemoSQLEdit->setAccessibleName(QStringLiteral("SQL-Editor"));
    FMemoSQL = std::make_unique<TColorMemo>(this, *MemoSQLEdit);
    MemoSQL = FMemoSQL.get();
    SetSqlColorRules(*MemoSQL);
    FillPanel(Panel3, MemoSQLEdit);

    Column->addWidget(Panel3);
    Column->addWidget(Panel2);
    Column->addWidget(Panel1, 1);
    setCentralWidget(Client);

    OpenDialog = new TQKOpenDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    SaveDialog = new TQKSaveDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->DefaultExt = QStringLiteral(".txt");

    ThemeManager1 = new TThemeManager(this);
    ThemeManager1->setObjectName(QStringLiteral("ThemeManager1"));

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setAccessibleName(QStringLiteral("Statusleiste"));
    StatusBar->setSizeGripEnabled(true);
    StatusBar->setFixedHeight(S(19));
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setAccessibleDescription(QStringLiteral("Status"));
    StatusPanel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanel0->setTextFormat(Qt::PlainText);
    StatusPanel0->setMinimumWidth(S(50));
    // Only panel, so it reaches the bar's right end; a long path is never cut at 50 pixels.
    StatusPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar->addWidget(StatusPanel0, 1);
    setStatusBar(StatusBar);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    Datei1 = MainMenu->addMenu(QStringLiteral("Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    ffnen2 = Datei1->addAction(QString::fromUtf8("Öffnen"));
    ffnen2->setObjectName(QStringLiteral("ffnen2"));
    Speichern1 = Datei1->addAction(QStringLiteral("Speichern"));
    Speichern1->setObjectName(QStringLiteral("Speichern1"));
    SQL1 = MainMenu->addMenu(QStringLiteral("SQL"));
    SQL1->setObjectName(QStringLiteral("SQL1"));
    ffnen1 = SQL1->addAction(QString::fromUtf8("Öffnen (OPEN SQL)"));
    ffnen1->setObjectName(QStringLiteral("ffnen1"));
    AusfhrenExecSQL1 = SQL1->addAction(QString::fromUtf8("Ausführen (ExecSQL)"));
    AusfhrenExecSQL1->setObjectName(QStringLiteral("AusfhrenExecSQL1"));
    setMenuBar(MainMenu);

    auto& App = *TApplication::Instance();
    OnActivate = [this](QObject* Sender) { FormActivate(Sender); };
    connect(Button1, &QPushButton::clicked, this,
            [this] { RunCommand(&TForm1::Button1Click, Button1); });
    connect(ffnen1, &QAction::triggered, this,
            [this] { RunCommand(&TForm1::Button1Click, ffnen1); });
    connect(AusfhrenExecSQL1, &QAction::triggered, this,
            [this] { RunCommand(&TForm1::AusfhrenExecSQL1Click, AusfhrenExecSQL1); });
    connect(ffnen2, &QAction::triggered, this, App.Guarded([this] { ffnen2Click(ffnen2); }));
    connect(Speichern1, &QAction::triggered, this,
            App.Guarded([this] { Speichern1Click(Speichern1); }));

    resize(S(414), S(600));
}

// The editor's control goes before its widget, which the window's children go with.
TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* Event) {
    TForm::showEvent(Event);
    if (FPlaced) return;
    FPlaced = true;
    PlaceOnDesktop();
    // A window manager frames the window only after it is shown, and may expose it framed
    // without moving it: watch the native window for the frame to become known.
    if (windowHandle()) windowHandle()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == windowHandle() && Event->type() == QEvent::Expose) PlaceOnceFramed();
    return TForm::eventFilter(Watched, Event);
}

void TForm1::moveEvent(QMoveEvent* Event) {
    TForm::moveEvent(Event);
    PlaceOnceFramed();
}

QMargins TForm1::FrameMargins() const {
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

void TForm1::PlaceOnceFramed() {
    if (FPlaced && !FFramed && !FrameMargins().isNull()) PlaceOnDesktop();
}

void TForm1::PlaceOnDesktop() {
    // The stored size is the outer size, frame included, and the frame is what is centred on
    // the desktop. The client rectangle is set, not the frame's position: window managers
    // disagree on how they read a requested frame position, not on a client rectangle.
    const QMargins Frame = FrameMargins();
    FFramed = !Frame.isNull();
    const QSize Outer(S(414), S(600));
    QPoint At;
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
        const QRect Desktop = Screen->virtualGeometry();
        At = Desktop.topLeft() + QPoint(std::max(0, (Desktop.width() - Outer.width()) / 2),
                                        std::max(0, (Desktop.height() - Outer.height()) / 2));
    }
    setGeometry(QRect(At + QPoint(Frame.left(), Frame.top()), Outer.shrunkBy(Frame)));
}

void TForm1::FormActivate(QObject*) {
    TApplication::Instance()->Presenter().Show(
        TMessageKind::Warning, QString::fromUtf8(SMsgDlgWarning), QString::fromUtf8(SWarningText));
}

void TForm1::SetCommandsEnabled(bool Enabled) {
    for (QAction* A : {ffnen1, AusfhrenExecSQL1, ffnen2, Speichern1}) A->setEnabled(Enabled);
    Button1->setEnabled(Enabled);
}

void TForm1::RunCommand(void (TForm1::*Handler)(QObject*), QObject* Sender) {
    auto& App = *TApplication::Instance();
    // Disabling the focused button would pass the focus on.
    const QPointer<QWidget> Focus = QApplication::focusWidget();
    SetCommandsEnabled(false);
    std::exception_ptr Failure;
    QPointer<QWidget> Close;
    {
        const TWaitScope Scope;
        try {
            (this->*Handler)(Sender);
        } catch (...) {
            // Shown once the command is over: its busy cursor and filtered input end first.
            Failure = std::current_exception();
        }
        Close = App.Waiter().TakeCloseRequest();
    }
    SetCommandsEnabled(true);
    if (Focus && QApplication::focusWidget() != Focus) Focus->setFocus();
    // Closing during the command cancelled it; the user wants the window closed, not a box.
    if (Close) {
        Close->close();
        return;
    }
    if (Failure) App.Guard([&] { std::rethrow_exception(Failure); });
}

void TForm1::Button1Click(QObject*) {
    Query1.Close();
    Query1.SetSQL(MemoSQL->Text());
    Query1.Open();
    StatusPanel0->setText(QString::fromUtf8("Datensätze: ") +
                          QString::number(Query1.RecordCount()));
}

void TForm1::AusfhrenExecSQL1Click(QObject*) {
    Query1.Close();
    Query1.SetSQL(MemoSQL->Text());
    Query1.ExecSQL();
    StatusPanel0->setText(QString());
}

void TForm1::ffnen2Click(QObject*) {
    if (!OpenDialog->Execute()) return;
    MemoSQLEdit->LoadFromFile(QFile::encodeName(OpenDialog->FileName).toStdString());
    StatusPanel0->setText(OpenDialog->FileName);
}

void TForm1::Speichern1Click(QObject*) {
    if (!SaveDialog->Execute()) return;
    MemoSQLEdit->SaveToFile(QFile::encodeName(SaveDialog->FileName).toStdString());
}
