/*
 * Holds the program-wide pointer to the focus record and decides which windows may enter it,
 * refusing popups, tooltips and windows marked by a property on themselves or a parent.
 * TModalScope swaps a modal window in and puts the previous one back.
 */
#include "FocusRecord.h"

static TFocusRecord* TheRecord = nullptr;
static const char* const UnrecordedProperty = "klUnrecorded";

TFocusRecord::TFocusRecord() { TheRecord = this; }

TFocusRecord::~TFocusRecord() {
    if (TheRecord == this) TheRecord = nullptr;
}

TFocusRecord* TFocusRecord::Instance() { return TheRecord; }

void TFocusRecord::MarkUnrecorded(QWidget* Window) {
    if (Window) Window->setProperty(UnrecordedProperty, true);
}

// A window opened by an unrecorded one (a file dialog's own question box) is no window of the
// program either.
static bool IsUnrecorded(const QWidget* Window) {
    for (; Window; Window = Window->parentWidget())
        if (Window->property(UnrecordedProperty).toBool()) return true;
    return false;
}

bool TFocusRecord::Takes(const QWidget* Window) const {
    if (!Window || Window == FRecord) return false;
    if (Window->windowType() == Qt::Popup || Window->windowType() == Qt::ToolTip) return false;
    return !IsUnrecorded(Window);
}

TFocusRecord::TModalScope::TModalScope(TFocusRecord& Record, QWidget* Window)
    : Owner(Record), Previous(Record.FRecord) {
    Owner.FRecord = Window;
}

// Nested scopes must end in reverse order. Previous is a QPointer, so a window destroyed meanwhile
// leaves the record null.
TFocusRecord::TModalScope::~TModalScope() { Owner.FRecord = Previous; }
