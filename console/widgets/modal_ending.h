#pragma once
// A shutdown signal must not wait for a click: it ends whatever box, file
// dialog or prompt is open as if it were cancelled, and none opens after it.
// Each of them runs an event loop of its own, which ending the window's run
// alone would leave running until someone answers it.
#include <QDialog>

class QWidget;

// From now on no box, file dialog or prompt shows. Those open now are
// rejected, the topmost first, and an open popup menu closes; `window`, the
// one whose run the shutdown ends, is left to that.
void EndModalsForShutdown(const QWidget *window);
bool ShutdownAsked();
// Another run in the same process (a test's) starts with none asked.
void ForgetShutdownAsked();

// dialog.exec(), but QDialog::Rejected without showing it once a shutdown
// was asked, and Rejected also when one was asked while it was open (the
// operator's answer, if any, came too late to be acted on).
int ExecUnlessShutdown(QDialog &dialog);
