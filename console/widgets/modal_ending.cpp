#include "console/widgets/modal_ending.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace {

bool g_shutdownAsked = false;

// Ends the topmost widget that `top` gives until none is left. A widget
// that stays open (it ignores its close) is not tried again, so this ends.
template <class Top, class End> void EndEach(Top top, End end)
{
    std::vector<QPointer<QWidget>> tried;
    while (QWidget *widget = top()) {
        for (const QPointer<QWidget> &seen : tried)
            if (seen == widget)
                return;
        tried.emplace_back(widget);
        end(widget);
    }
}

} // namespace

void EndModalsForShutdown(const QWidget *window)
{
    g_shutdownAsked = true;
    EndEach([] { return QApplication::activePopupWidget(); }, [](QWidget *popup) { popup->close(); });
    // The modal stack changes as each hides: the next one is on top then.
    EndEach(
        [window]() -> QWidget * {
            QWidget *modal = QApplication::activeModalWidget();
            return modal == window ? nullptr : modal;
        },
        [](QWidget *modal) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
}

bool ShutdownAsked() { return g_shutdownAsked; }

void ForgetShutdownAsked() { g_shutdownAsked = false; }

int ExecUnlessShutdown(QDialog &dialog)
{
    if (g_shutdownAsked)
        return QDialog::Rejected;
    const int result = dialog.exec();
    return g_shutdownAsked ? int(QDialog::Rejected) : result;
}
