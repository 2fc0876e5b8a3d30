#include "GridCopy.h"

#include "Exceptions.h"
#include "PlatformTexts.h"

#include <QAbstractItemModel>

#include <string>

namespace {

// The least that every cell adds: a separator in the text, "<td></td>" in the table.
constexpr qint64 LeastBytesPerCell = 1 + 9;

[[noreturn]] void TooLarge(qint64 LimitBytes) {
    const std::string Size = LimitBytes % (1 << 20) == 0 ? std::to_string(LimitBytes >> 20) + " MiB"
                                                         : std::to_string(LimitBytes) + " Bytes";
    throw Exception(Format(SCopyTooLarge, Size));
}

QString CellText(const QAbstractItemModel& Model, qint64 Row, int Col) {
    const QModelIndex Cell = Model.index(int(Row), Col);
    QVariant V = Model.data(Cell, Qt::EditRole);
    if (!V.isValid()) V = Model.data(Cell, Qt::DisplayRole);
    return V.toString();
}

void AppendField(QByteArray& Out, const QString& Value) {
    const QByteArray Utf8 = Value.toUtf8();
    if (!Utf8.contains('\t') && !Utf8.contains('\n') && !Utf8.contains('\r') &&
        !Utf8.contains('"')) {
        Out += Utf8;
        return;
    }
    Out += '"';
    for (const char C : Utf8) {
        if (C == '"') Out += '"';
        Out += C;
    }
    Out += '"';
}

void AppendHtml(QByteArray& Out, const char* Tag, const QString& Value) {
    Out += '<';
    Out += Tag;
    Out += '>';
    QString Escaped = Value.toHtmlEscaped();
    Escaped.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    Escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    Escaped.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    Out += Escaped.toUtf8();
    Out += "</";
    Out += Tag;
    Out += '>';
}

} // namespace

TGridCopy CopyCells(const QAbstractItemModel& Model, const TCellBlock& Block, bool Titles,
                    qint64 LimitBytes) {
    TGridCopy Copy;
    if (Block.Empty()) return Copy;
    if (Block.Cells() == 1 && !Titles) {
        const QString Value = CellText(Model, Block.Top, Block.Left);
        Copy.Text = Value.toUtf8();
        Copy.Html = "<html><head><meta charset=\"utf-8\"></head><body>" +
                    Value.toHtmlEscaped().toUtf8() + "</body></html>";
        if (Copy.Text.size() + Copy.Html.size() > LimitBytes) TooLarge(LimitBytes);
        return Copy;
    }
    // Refused before anything is read when even empty values would not fit.
    if (Block.Cells() > LimitBytes / LeastBytesPerCell) TooLarge(LimitBytes);
    Copy.Html = "<html><head><meta charset=\"utf-8\"></head><body><table>\n";
    auto Line = [&](auto&& Value, const char* Tag) {
        Copy.Html += "<tr>";
        for (int Col = Block.Left; Col <= Block.Right; ++Col) {
            const QString V = Value(Col);
            if (Col > Block.Left) Copy.Text += '\t';
            AppendField(Copy.Text, V);
            AppendHtml(Copy.Html, Tag, V);
            if (Copy.Text.size() + Copy.Html.size() > LimitBytes) TooLarge(LimitBytes);
        }
        Copy.Text += '\n';
        Copy.Html += "</tr>\n";
    };
    if (Titles)
        Line([&](int Col) { return Model.headerData(Col, Qt::Horizontal).toString(); }, "th");
    for (qint64 Row = Block.Top; Row <= Block.Bottom; ++Row)
        Line([&](int Col) { return CellText(Model, Row, Col); }, "td");
    Copy.Html += "</table></body></html>";
    // The clipboard keeps them for as long as it owns the copy: no slack from growing.
    Copy.Text.squeeze();
    Copy.Html.squeeze();
    return Copy;
}
