#include "DataSource.h"

#include "PlatformTexts.h"
#include "Query.h"
#include "Waiter.h"

#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

#include <chrono>
#include <climits>
#include <string_view>

namespace {
// QString::fromUtf8 drops a leading byte-order mark; a value keeps every character.
QString ValueText(std::string_view Utf8) {
    QStringDecoder Decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return Decode(QByteArrayView(Utf8.data(), qsizetype(Utf8.size())));
}
} // namespace

QString GridText(const TResultSet& Result, int64_t Row, int Field) {
    // A character takes at most four bytes, and a byte that is no part of one decodes to a
    // replacement character of its own: a prefix of this many bytes holds at least one
    // character more than is shown, however the value is made.
    constexpr size_t PrefixBytes = 4 * (GridTextChars + 1);
    std::string Buffer;
    uint64_t Length = 0;
    const TValue V = Result.ValuePrefix(Row, Field, PrefixBytes, Buffer, Length);
    if (V.Type != TValueType::Text || Length <= GridTextChars)
        return ValueText(TResultSet::DisplayText(V, Length));
    QString Text = ValueText(V.Bytes);
    qsizetype End = 0;
    for (size_t Chars = 0; End < Text.size() && Chars < GridTextChars; ++Chars)
        End += Text.at(End).isHighSurrogate() && End + 1 < Text.size() ? 2 : 1;
    if (End == Text.size() && V.Bytes.size() == Length) return Text;
    Text.truncate(End);
    return Text + QString::fromUtf8(SGridTextCut);
}

namespace {
// Short enough that input never waits noticeably; the start leaves time for the first screen.
constexpr auto IdleSlice = std::chrono::milliseconds(4);
constexpr auto IdleStart = std::chrono::milliseconds(50);
} // namespace

TDataSource::TDataSource(QObject* Parent) : QAbstractTableModel(Parent), FIdle(new QTimer(this)) {
    connect(FIdle, &QTimer::timeout, this, [this] {
        const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
        FIdle->setInterval(0);
        if (Waiter().Waiting()) return; // the engine is busy with a command
        if (!R || !R->UseIdleTime(std::chrono::steady_clock::now() + IdleSlice)) FIdle->stop();
    });
}

TDataSource::~TDataSource() {
    if (FDataSet) {
        FDataSet->OnStateChange = nullptr;
        FDataSet->OnResultFailure = nullptr;
    }
}

void TDataSource::SetDataSet(TQuery* Query) {
    beginResetModel();
    if (FDataSet) {
        FDataSet->OnStateChange = nullptr;
        FDataSet->OnResultFailure = nullptr;
    }
    FDataSet = Query;
    if (FDataSet) {
        FDataSet->OnStateChange = [this] {
            beginResetModel();
            endResetModel();
            if (FDataSet->Result())
                FIdle->start(IdleStart);
            else
                FIdle->stop();
        };
        // Raised while the view reads a cell: resetting the model there would pull the rows
        // out from under the paint, so it waits for the event loop.
        FDataSet->OnResultFailure = [this](std::exception_ptr E) {
            const TResultSet* Failed = FDataSet->Result();
            ReportFailure(Failed, E);
        };
    }
    FIdle->stop();
    if (FDataSet && FDataSet->Result()) FIdle->start(IdleStart);
    endResetModel();
}

void TDataSource::ReportFailure(const TResultSet* Failed, std::exception_ptr E) {
    QMetaObject::invokeMethod(
        this,
        [this, Failed, E] {
            if (!FDataSet || FDataSet->Result() != Failed || !Failed->Failed()) return;
            // Not while an engine is waited for: the error box would run inside that command.
            if (Waiter().Waiting())
                return QTimer::singleShot(50, this, [=, this] { ReportFailure(Failed, E); });
            FDataSet->Close();
            if (OnError) OnError(E);
        },
        Qt::QueuedConnection);
}

bool TDataSource::ReadFailed() const {
    const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
    return R && R->Failed();
}

int TDataSource::rowCount(const QModelIndex& Parent) const {
    const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
    if (Parent.isValid() || !R) return 0;
    // A view counts rows in int; beyond that the rest cannot be shown.
    return int(std::min<int64_t>(R->RowCount(), INT_MAX));
}

int TDataSource::columnCount(const QModelIndex& Parent) const {
    const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
    return Parent.isValid() || !R ? 0 : R->FieldCount();
}

QVariant TDataSource::data(const QModelIndex& Index, int Role) const {
    const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
    // While rows are being fetched the result must not be read: a repaint then shows no values.
    if (!R || !Index.isValid() || Waiter().Waiting()) return {};
    if (Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole || Role == Qt::ToolTipRole)
        return GridText(*R, Index.row(), Index.column());
    if (Role == Qt::EditRole) return ValueText(R->DisplayText(Index.row(), Index.column()));
    if (Role == Qt::TextAlignmentRole) {
        const auto T = R->Value(Index.row(), Index.column()).Type;
        if (T == TValueType::Integer || T == TValueType::Float)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant TDataSource::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
    if (!R || (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole)) return {};
    if (Orientation == Qt::Horizontal)
        return Section < R->FieldCount() ? ValueText(R->FieldName(Section)) : QVariant();
    return Section + 1;
}

Qt::ItemFlags TDataSource::flags(const QModelIndex& Index) const {
    // Never editable: the result is read-only.
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TDataSource::FetchRows(int64_t First, int64_t Last) {
    const TResultSet* R = FDataSet ? FDataSet->Result() : nullptr;
    if (!R || R->FieldCount() == 0 || Waiter().Waiting()) return;
    // One command: Esc during the fetch cancels it.
    const TWaitScope Scope;
    First = std::max<int64_t>(First, 0);
    Last = std::min(Last, R->RowCount() - 1);
    for (int64_t Row = First; Row <= Last && !R->Failed(); ++Row) R->Value(Row, 0);
}
