// A shutdown signal while a box, a file dialog or the first start's prompt is
// open: real SIGTERMs into real modal loops, wired as the application wires
// them. The open one ends as if cancelled, its handler does not act on it,
// nothing opens after it, and the run ends in order without a click.
#include "dialog_fixture.h"

#include "console/shutdown_signals.h"
#include "database/ado_recordset.h"
#include "console/widgets/dlg_sql.h"
#include "console/widgets/kelvor_app.h"
#include "console/widgets/kelvor_window.h"
#include "console/widgets/message_box_handler.h"
#include "console/widgets/modal_ending.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

class ShutdownSignalTest : public RealBoxesTest {
protected:
    void TearDown() override
    {
        ForgetShutdownAsked();
        RealBoxesTest::TearDown();
    }

    // Raises SIGTERM once a modal is open. Whatever is still open 5 s later
    // (the signal left it alone) is answered the way that acts: Yes or OK,
    // the administrator's password given, the file dialog's file taken.
    void SignalOnceOpen(const std::function<bool(QDialog &)> &isIt)
    {
        QObject::connect(&m_look, &QTimer::timeout, [this, isIt] {
            QDialog *modal = OpenModal();
            if (!modal)
                return;
            if (m_raised) {
                if (m_sinceSignal.hasExpired(5000)) {
                    ++m_answeredByHand;
                    AnswerActing(*modal);
                }
                return;
            }
            m_itWasOpen = isIt(*modal);
            m_raised = true;
            m_sinceSignal.start();
            ASSERT_EQ(::raise(SIGTERM), 0);
        });
        m_look.start(20);
    }
    static void AnswerActing(QDialog &modal)
    {
        if (auto *box = qobject_cast<QMessageBox *>(&modal)) {
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        } else if (auto *prompt = qobject_cast<CDlgSql *>(&modal)) {
            prompt->PasswordEdit()->setText(QStringLiteral("secret"));
            prompt->accept();
        } else {
            modal.accept();
        }
    }
    // What `ask` opens now must not show: one that did is answered the way
    // that acts (m_shownAfter counts it) rather than wait.
    template <class Ask> auto OpenAfterShutdown(Ask ask)
    {
        QTimer::singleShot(0, &m_look, [this] {
            if (QDialog *modal = OpenModal()) {
                ++m_shownAfter;
                AnswerActing(*modal);
            }
        });
        const auto result = ask();
        QCoreApplication::processEvents();
        return result;
    }
    static platform::MsgAnswer AskYesNo()
    {
        return platform::MessageBox("still there?", platform::MsgButtons::YesNo, platform::MsgAnswer::Yes);
    }

    QTimer m_look;
    QElapsedTimer m_sinceSignal;
    bool m_raised = false, m_itWasOpen = false;
    int m_answeredByHand = 0, m_shownAfter = 0;
};

class OpenCaseTest;

// What the operator opens over the running window; `acted` tells whether
// its handler went on to do what it asked about.
struct OpenCase {
    const char *name;
    void (OpenCaseTest::*prepare)(CKelvorWindow &);
    std::function<void(CKelvorWindow &)> open;
    std::function<bool(QDialog &)> isIt;
    bool (OpenCaseTest::*acted)();
    friend void PrintTo(const OpenCase &c, std::ostream *os) { *os << c.name; }
};

class OpenCaseTest : public ShutdownSignalTest, public ::testing::WithParamInterface<OpenCase> {
public:
    void Nothing(CKelvorWindow &) {}
    // A backup to restore that predates a new building; the file dialog is
    // answered with it.
    void BackUpThenBuild(CKelvorWindow &window)
    {
        const std::string backup = PathStd(QStringLiteral("before.bak"));
        const auto boxes = platform::SetMessageBoxHandler({}); // the backup's "done" box to stderr
        m_server->BackupDatabase(backup);
        platform::SetMessageBoxHandler(boxes);
        ASSERT_TRUE(QFile::exists(QString::fromStdString(backup)));
        SeedExec("insert into build_name(BUILD_NUM, BDNAME) values(7, 'After Backup')");
        window.m_chooseFile = [backup](bool, const QString &) { return QString::fromStdString(backup); };
    }
    bool BuildingGone() { return CountOnOwnConnection("select count(*) as N from build_name where BUILD_NUM=7") != "1"; }
    bool BackupWritten()
    {
        return !QDir::current().entryList({QStringLiteral("velto*.bak")}, QDir::Files).isEmpty();
    }
};

TEST_P(OpenCaseTest, EndsItAsCancelledAndTheRunInOrder)
{
    InstallSeed("velto.db");
    m_server = std::make_unique<CKelvorDlg>(m_ports);
    UseTestClocks(*m_server);
    ShutdownSignals shutdownSignals;
    ASSERT_TRUE(shutdownSignals.IsInstalled());
    CKelvorWindow window(m_server.get());
    CKelvorApp::EndOnShutdownSignals(shutdownSignals, window, false);
    window.OnInitDialog();
    ASSERT_EQ(m_server->Mode(), StartMode::Full);
    (this->*GetParam().prepare)(window);
    ASSERT_FALSE(HasFatalFailure());
    shutdownSignals.Enable();

    SignalOnceOpen(GetParam().isIt);
    bool handlerDone = false;
    QTimer::singleShot(0, &window, [&] {
        GetParam().open(window);
        handlerDone = true;
    });
    EXPECT_EQ(window.exec(), 0);
    EXPECT_TRUE(m_itWasOpen);
    EXPECT_EQ(m_answeredByHand, 0) << "left open by the signal";
    EXPECT_TRUE(handlerDone);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(OpenAfterShutdown(AskYesNo), platform::MsgAnswer::No);
    EXPECT_EQ(m_shownAfter, 0);

    window.OnDestroy();
    EXPECT_FALSE(m_server->m_db.IsOpen());
    EXPECT_EQ(Setting(QStringLiteral("Network Configuration/BROADCAST INTERVAL")).toInt(), 10);
    EXPECT_FALSE((this->*GetParam().acted)()) << "the handler acted on the ended " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Opened, OpenCaseTest,
    ::testing::Values(
        // The restore's warning: answered Yes, the new building would be gone.
        OpenCase{"RestoreWarningBox", &OpenCaseTest::BackUpThenBuild,
                 [](CKelvorWindow &window) { window.OnBtnDbRestore(); },
                 [](QDialog &modal) {
                     auto *box = qobject_cast<QMessageBox *>(&modal);
                     return box && box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
                 },
                 &OpenCaseTest::BuildingGone},
        // The backup's file dialog: a file chosen would be written.
        OpenCase{"BackupFileDialog", &OpenCaseTest::Nothing, [](CKelvorWindow &window) { window.OnBtnDbBackup(); },
                 [](QDialog &modal) {
                     auto *dialog = qobject_cast<QFileDialog *>(&modal);
                     return dialog && dialog->acceptMode() == QFileDialog::AcceptSave;
                 },
                 &OpenCaseTest::BackupWritten}),
    [](const auto &info) { return std::string(info.param.name); });

// The first start's administrator prompt, before the run and before signals
// are enabled: the signal ends it as cancelled and stays pending, so the
// start-up ends with no repair and the shutdown follows.
TEST_F(ShutdownSignalTest, EndsTheFirstStartPromptAndStaysPending)
{
    m_server = std::make_unique<CKelvorDlg>(m_ports); // neither velto.db nor velto.bak
    UseTestClocks(*m_server);
    ShutdownSignals shutdownSignals;
    ASSERT_TRUE(shutdownSignals.IsInstalled());
    m_server->m_db.SetLoginGiveUp(shutdownSignals.WatchFd());
    CKelvorWindow window(m_server.get());
    CKelvorApp::EndOnShutdownSignals(shutdownSignals, window, false);
    int asked = 0;
    bool given = true;
    m_server->m_askAdminPassword = [&](std::string &password) {
        ++asked;
        given = AskAdminPassword(&window, password);
        return given;
    };
    SignalOnceOpen([](QDialog &modal) { return qobject_cast<CDlgSql *>(&modal) != nullptr; });
    window.OnInitDialog();
    EXPECT_TRUE(m_itWasOpen);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(given);
    EXPECT_EQ(m_answeredByHand, 0) << "left open by the signal";
    EXPECT_EQ(shutdownSignals.TakePending(), SIGTERM);
    EXPECT_EQ(OpenAfterShutdown(AskYesNo), platform::MsgAnswer::No);
    EXPECT_EQ(m_shownAfter, 0);
    std::string password;
    EXPECT_FALSE(OpenAfterShutdown([&] { return AskAdminPassword(&window, password); }));
    EXPECT_EQ(m_shownAfter, 0);
    window.OnDestroy();
    EXPECT_FALSE(m_server->m_db.IsOpen());
}

} // namespace
