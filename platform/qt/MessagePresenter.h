#pragma once

#include <QString>

class QWidget;

enum class TMessageKind { Error, Warning };

// Shows the program's message boxes. The program uses TQtMessagePresenter; tests plug in one
// that records what a person would have seen. GUI thread only.
class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    // Shows a modal box with one OK button and returns when it is closed. Text lines may be
    // separated by CR, LF or CR LF. Kind decides the icon.
    virtual void Show(TMessageKind Kind, const QString& Caption, const QString& Text) = 0;
};

// Real message boxes, centred on the screen. A warning box is a window of the program (it
// takes the focus record for its lifetime); an error box is not and leaves the record alone.
class TQtMessagePresenter : public IMessagePresenter {
public:
    void Show(TMessageKind Kind, const QString& Caption, const QString& Text) override;
};
