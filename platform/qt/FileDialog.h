#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;

// The platform's file dialog component over Qt's own (non-native) file dialog, so that every
// setting works the same on every desktop. GUI thread only.
//
// Filter uses the "Description|Pattern|Description|Pattern" form (patterns separated by ";");
// FilterIndex is 1-based. FileName is the full path of the last confirmed file and preselects
// it at the next Execute. DefaultExt completes a typed name without an extension.
class TOpenDialog : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    // Runs the configured dialog modally; returns non-zero when a file was confirmed.
    using TDialogFunction = std::function<int(QFileDialog& Dialog)>;

    explicit TOpenDialog(QObject* Owner = nullptr);

    QString FileName;
    QStringList Files;
    QString Filter;
    QString DefaultExt;
    QString InitialDir;
    QString Title;
    TNotifyEvent OnTypeChange;

    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int Index) { FFilterIndex = Index; }

    virtual bool Execute();

    // The plain system dialog function: shows the dialog as configured.
    static int RunDialog(QFileDialog& Dialog);

protected:
    // The show routine: clears Files, configures a dialog from the settings, records the filter
    // index as the current one, runs Fn, and on confirmation takes FileName, Files and the
    // filter index. Type changes raise DoTypeChange after storing the new current index.
    bool ShowRoutine(const TDialogFunction& Fn, bool Save);
    // The type-change handler; the default raises OnTypeChange.
    virtual void DoTypeChange();
    int CurrentFilterIndex() const { return FCurrentFilterIndex; }

private:
    int FFilterIndex = 1;
    int FCurrentFilterIndex = 1;
};
