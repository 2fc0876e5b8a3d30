#include "ColorMemo.h"
#include "Database.h"
#include "MemoEdit.h"
#include "PlatformTexts.h"
#include "ShownForm.h"
#include "TestAlias.h"
#include "Unit_SQLZugriff.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

namespace {

using TClock = std::chrono::steady_clock;

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

// Counts the Esc presses a widget gets.
class TEscCounter : public QObject {
public:
    int Presses = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(E)->key() == Qt::Key_Escape)
            ++Presses;
        return false;
    }
};

// A statement that runs for a minute or longer unless cancelled.
std::string LongStatement(TEngine E) {
    switch (E) {
    case TEngine::SQLite:
    case TEngine::OdbcSQLite:
        return "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
               "1000000000) select count(*) from n";
    case TEngine::Postgres:
    case TEngine::OdbcPostgres: return "select pg_sleep(60)";
    case TEngine::OdbcMariaDB:
        return "select count(*) from seq_1_to_1000000000000 where seq % 3 = 1";
    }
    return {};
}

// The command through the real window: click, and while it runs a timer looks at the window
// and presses Esc or closes it, as a user would.
class CancelCommand : public ShownForm, public ::testing::WithParamInterface<TEngine> {
protected:
    void SetUp() override {
        if (const std::string Why = MissingServer(GetParam()); !Why.empty()) GTEST_SKIP() << Why;
        QFile F(qEnvironmentVariable("KLDB_ALIASES"));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(QByteArray::fromStdString(AliasSection(GetParam(), Dir.path().toStdString())));
        F.close();
        Session().Disconnect();
        TSession::Default().Connector = [this](const TAliasConfig& A, const TLogin* L) {
            ++Connects;
            return ConnectAlias(A, L);
        };
        ShownForm::SetUp();
        Boxes.Shown.clear(); // the start-up warning
    }
    void TearDown() override {
        ShownForm::TearDown();
        Session().Disconnect();
        TSession::Default().Connector = ConnectAlias;
    }
    static TDatabase& Session() { return TSession::Default().Database("DBKL"); }

    // Clicks the button with Sql in the editor; After runs from a timer once the command has
    // run for a moment. Returns the seconds the click took.
    double Click(const std::string& Sql, std::function<void()> After) {
        Form->MemoSQL->SetText(Sql);
        QTimer::singleShot(500, Form.get(), std::move(After));
        const auto Start = TClock::now();
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        return std::chrono::duration<double>(TClock::now() - Start).count();
    }
    QString LastError() const {
        for (auto It = Boxes.Shown.rbegin(); It != Boxes.Shown.rend(); ++It)
            if (It->Kind == TMessageKind::Error) return It->Text;
        return {};
    }

    QTemporaryDir Dir;
    int Connects = 0;
};

TEST_P(CancelCommand, EscStopsTheStatementWhileTheWindowWorksAndTheConnectionStays) {
    Form->MemoSQL->SetText("select 1");
    QTest::mouseClick(Form->Button1, Qt::LeftButton);
    ASSERT_EQ(LastError(), "");
    ASSERT_EQ(Connects, 1);

    TPaintCounter Counter;
    Form->StatusPanel0->installEventFilter(&Counter);
    QTimer Repaint;
    QObject::connect(&Repaint, &QTimer::timeout, Form->StatusPanel0,
                     [this] { Form->StatusPanel0->update(); });
    Repaint.start(20);
    bool CommandsOff = false, Busy = false;
    int PaintsBeforeEsc = 0;
    const double Seconds = Click(LongStatement(GetParam()), [&] {
        CommandsOff = !Form->Button1->isEnabled() && !Form->ffnen1->isEnabled() &&
                      !Form->AusfhrenExecSQL1->isEnabled() && !Form->ffnen2->isEnabled() &&
                      !Form->Speichern1->isEnabled();
        Busy = QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        PaintsBeforeEsc = Counter.Paints;
        // A second click and the menu's shortcut start nothing meanwhile.
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        QTest::keyClick(Form.get(), Qt::Key_Escape);
    });
    Repaint.stop();
    EXPECT_LT(Seconds, 10.0);
    EXPECT_TRUE(CommandsOff);
    EXPECT_TRUE(Busy);
    EXPECT_GE(PaintsBeforeEsc, 5) << "the window did not repaint while the statement ran";
    EXPECT_EQ(LastError(), QString::fromUtf8(SCommandCancelled) + ".");
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(Form->Button1->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Form->StatusPanel0->text(), QString::fromUtf8("Datensätze: 1"));

    // Esc pressed again at once repeats the cancel: it must not close the message saying what
    // was cancelled. Later it is an ordinary key again.
    TEscCounter Esc;
    Form->Button1->installEventFilter(&Esc);
    QTest::keyClick(Form->Button1, Qt::Key_Escape);
    EXPECT_EQ(Esc.Presses, 0);
    QTest::qWait(700);
    QTest::keyClick(Form->Button1, Qt::Key_Escape);
    EXPECT_EQ(Esc.Presses, 1);

    Form->MemoSQL->SetText("select 2 union all select 3");
    QTest::mouseClick(Form->Button1, Qt::LeftButton);
    EXPECT_EQ(Boxes.Shown.size(), 1u) << LastError().toStdString();
    EXPECT_EQ(Form->StatusPanel0->text(), QString::fromUtf8("Datensätze: 2"));
    EXPECT_EQ(Connects, 1) << "a cancel must not cost the connection";
}

TEST_P(CancelCommand, ClosingTheWindowCancelsTheCommandAndThenCloses) {
    bool HeldBack = false;
    const double Seconds = Click(LongStatement(GetParam()), [&] { HeldBack = !Form->close(); });
    EXPECT_LT(Seconds, 10.0);
    EXPECT_TRUE(HeldBack) << "the window closed while the command still ran";
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Boxes.Shown.empty()) << LastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, CancelCommand,
                         ::testing::Values(TEngine::SQLite, TEngine::Postgres,
                                           TEngine::OdbcPostgres, TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

// SQLite rolls back the whole transaction when it interrupts a write inside one: the user is
// told, not left to believe the earlier rows are still pending.
class CancelInTransaction : public ShownForm {
protected:
    void SetUp() override {
        ShownForm::SetUp();
        Boxes.Shown.clear();
    }
    QTemporaryDir Dir;
};

TEST_F(CancelInTransaction, CancelledWriteSaysTheTransactionWasRolledBack) {
    QFile F(qEnvironmentVariable("KLDB_ALIASES"));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(QByteArray::fromStdString(AliasSection(TEngine::SQLite, Dir.path().toStdString())));
    F.close();
    TSession::Default().Database("DBKL").Disconnect();
    auto Exec = [this](const char* Sql) {
        Form->MemoSQL->SetText(Sql);
        Form->AusfhrenExecSQL1->trigger();
    };
    Exec("create table t (i integer)");
    Exec("begin");
    Exec("insert into t values (1)");
    QTimer::singleShot(400, Form.get(), [this] { QTest::keyClick(Form.get(), Qt::Key_Escape); });
    Exec("insert into t with recursive n(i) as (select 1 union all select i + 1 from n where i < "
         "1000000000) select i from n");
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, QString::fromUtf8(SCommandCancelled) + ".\n" +
                                       QString::fromUtf8(SCancelRolledBack) + ".");
    Form->MemoSQL->SetText("select * from t");
    Form->ffnen1->trigger();
    EXPECT_EQ(Form->StatusPanel0->text(), QString::fromUtf8("Datensätze: 0"));
    TSession::Default().Database("DBKL").Disconnect();
}

} // namespace
