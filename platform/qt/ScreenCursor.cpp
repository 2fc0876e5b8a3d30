/*
 * Builds the hand cursor on the first call, whatever the index, and hands out pointers to that one
 * static object; a failed load is kept, not retried.
 */
#include "ScreenCursor.h"

#include <QBitmap>
#include <QCursor>

#include <optional>

static void LoadCursorResources() { Q_INIT_RESOURCE(cursors); }

const QCursor* ScreenCursor(int Index) {
    static const std::optional<QCursor> Hand = []() -> std::optional<QCursor> {
        LoadCursorResources();
        const QBitmap Image(QStringLiteral(":/cursors/1077.xbm"));
        const QBitmap Mask(QStringLiteral(":/cursors/1077-mask.xbm"));
        if (Image.isNull() || Mask.isNull() || Image.size() != QSize(32, 32)) return std::nullopt;
        // The hot spot is 13 right, 9 down.
        return QCursor(Image, Mask, 13, 9);
    }();
    if (Index == 1 && Hand) return &*Hand;
    return nullptr;
}
