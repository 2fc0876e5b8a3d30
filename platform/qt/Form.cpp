/*
 * Raises a window's activation and deactivation events through handlers that may be unset.
 */
#include "Form.h"

TForm::TForm(QWidget* Parent) : QMainWindow(Parent) {}

void TForm::DoActivate() {
    if (OnActivate) OnActivate(this);
}

void TForm::DoDeactivate() {
    if (OnDeactivate) OnDeactivate(this);
}
