#include "GridCopy.h"

#include "Exceptions.h"
#include "PlatformTexts.h"

#include <QAbstractItemModel>

#include <algorithm>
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

// Each value is converted once and scanned once per form: a copy is millions of them.
void AppendField(QByteArray& Out, const QByteArray& Utf8) {
    bool Quote = false;
    for (const char C : Utf8) Quote = Quote || C == '\t' || C == '\n' || C == '\r' || C == '"';
    if (!Quote) {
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

void AppendHtml(QByteArray& Out, const char* Tag, const QByteArray& Utf8) {
    Out += '<';
    Out += Tag;
    Out += '>';
    for (qsizetype I = 0; I < Utf8.size(); ++I) {
        switch (const char C = Utf8[I]) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        case '\r':
            if (I + 1 < Utf8.size() && Utf8[I + 1] == '\n') ++I;
            Out += "<br>";
            break;
        case '\n': Out += "<br>"; break;
        default: Out += C;
        }
    }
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
            const QByteArray V = Value(Col).toUtf8();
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
    for (qint64 Row = Block.Top; Row <= Block.Bottom; ++Row) {
        Line([&](int Col) { return CellText(Model, Row, Col); }, "td");
        // Room for all rows as wide as the first ones (within the limit): growing by doubling
        // would copy the texts again and again and hold up to twice their size.
        if (Row == Block.Top + 255 && Block.Rows() > 512) {
            const double PerRow = double(Copy.Text.size() + Copy.Html.size()) / 256;
            const qint64 Want =
                std::min<qint64>(qint64(PerRow * double(Block.Rows()) * 1.1), LimitBytes);
            const double TextShare =
                double(Copy.Text.size()) / double(Copy.Text.size() + Copy.Html.size());
            Copy.Text.reserve(qsizetype(double(Want) * TextShare));
            Copy.Html.reserve(qsizetype(double(Want) * (1 - TextShare)));
        }
    }
    Copy.Html += "</table></body></html>";
    // The clipboard keeps them for as long as it owns the copy: no slack from growing.
    Copy.Text.squeeze();
    Copy.Html.squeeze();
    return Copy;
}
