// The server goes on while a box or a file dialog of the window is open: each
// runs an event loop of its own, real here (exec, answered later by a timer),
// and the room monitor's passes run in it as in the window's run, so
// workstations hear of changed rooms and alarms; "Exit..." given meanwhile
// ends the run in order once it is answered. Start-up, which holds the
// monitor, sees no pass under its boxes.
#include "dialog_fixture.h"

#include "console/widgets/dlg_super_user.h"
#include "console/widgets/kelvor_window.h"
#include "console/widgets/message_box_handler.h"
#include "database/ado_recordset.h"
#include "platform/gbk.h"
#include "platform/message_box.h"
#include "support/datagrams.h"
#include "support/full_report.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <cstring>
#include <functional>
#include <set>

namespace {

QByteArray LoginRequest(const char *name, const char *password)
{
    QByteArray f(22, '\0');
    f += QByteArray(name) + '\0' + QByteArray(password) + '\0';
    auto *b = reinterpret_cast<uint8_t *>(f.data());
    b[0] = static_cast<uint8_t>(f.size() >> 8);
    b[1] = static_cast<uint8_t>(f.size());
    std::memcpy(b + 2, "ZOLP", 4);
    b[6] = 1;
    b[7] = 2;    // from a workstation
    b[15] = 0x02; // login
    return f;
}

// A room unit's full status report (0x84) of a quiet room at 22 degrees.
QByteArray StatusReport(int build, int floor, int room, bool doorOpen)
{
    QByteArray f(kFullReportLength, '\0');
    auto *b = reinterpret_cast<uint8_t *>(f.data());
    WriteQuietFullReport(b, build, floor, room);
    b[kFullReportDoorByte] = doorOpen ? 1 : 0;
    return f;
}

int Code(const QByteArray &reply)
{
    return reply.size() < 17 ? -1 : static_cast<uint8_t>(reply[15]) | static_cast<uint8_t>(reply[16]) << 8;
}

// The lines of a push's text payload (build, floor, room, ...).
QList<QByteArray> Lines(const QByteArray &push) { return push.mid(22).split('\n'); }

class ModalBoxTest : public RealBoxesTest {
protected:
    static QMessageBox *OpenBox() { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }
    // As the operator answers it: the box's OK, the file dialog's cancel.
    static void Answer(QDialog *modal)
    {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->button(QMessageBox::Ok)->click();
        else
            modal->reject();
    }
};

// Steps of the run below, each taken by the 20 ms look once the one before
// has been seen.
enum class Step { WaitForBox, RoomsPushed, AlarmPushed, ExitGiven };

// What the operator opens over the window, and how it is known once open.
struct ModalCase {
    const char *name;
    std::function<void(CKelvorWindow &)> open; // returns once it is answered
    std::function<bool(QDialog &)> isIt;
    friend void PrintTo(const ModalCase &c, std::ostream *os) { *os << c.name; }
};

class ModalCaseTest : public ModalBoxTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalCaseTest, WorkstationsHearOfRoomsAndAlarmsUnderItAndExitEndsTheRunInOrder)
{
    InstallSeed("velto.db");
    SeedExec("update sysoptions set Value = '5' where Optioncode = 13"); // door alarm after 5 s
    SeedExec("insert into user_password(USER_NAME, PASSWORD, REG_TIME, BUILD_NUM, FLOOR_NUM, USER_TYPE, GROUP_ID) "
             "values('alice', 'pw', '2024-03-05 06:07:08', 1, 2, 3, 0)");
    m_server = std::make_unique<CKelvorDlg>(m_ports);
    UseTestClocks(*m_server);
    CKelvorWindow window(m_server.get());
    window.OnInitDialog();
    ASSERT_EQ(m_server->Mode(), StartMode::Full);
    ASSERT_EQ(m_server->m_doorAlarmDelay, 5);

    QUdpSocket station, unit;
    ASSERT_TRUE(station.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(unit.bind(QHostAddress::LocalHost, 0));
    station.writeDatagram(LoginRequest("alice", "pw"), QHostAddress::LocalHost, ServerUdpPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->m_clients.size() == 1; }, 2000));
    TakeDatagrams(station); // the login's replies

    Step step = Step::WaitForBox;
    bool itWasOpen = false;
    std::set<QByteArray> roomsPushed; // "build|floor|room" of each 0x87 under the box
    int alarmsPushed = 0;             // event 18 pushes under the box
    int passesUnderBox = 0, passesBefore = 0;
    bool handlerDone = false, hiddenAtExit = false;
    QAction *exitAction = window.TrayMenu()->actions().value(1);
    ASSERT_TRUE(exitAction && exitAction->text() == QStringLiteral("Exit..."));

    auto giveExit = [&](QDialog *modal) {
        step = Step::ExitGiven;
        passesUnderBox = m_server->m_idlePasses - passesBefore;
        exitAction->trigger();
        hiddenAtExit = !window.isVisible();
        QTimer::singleShot(300, modal, [modal] { Answer(modal); });
    };
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &window, [&] {
        QDialog *modal = OpenModal();
        if (!modal || step == Step::ExitGiven)
            return;
        for (const QByteArray &push : TakeDatagrams(station)) {
            const QList<QByteArray> lines = Lines(push);
            if (Code(push) == 0x87 && lines.size() > 2)
                roomsPushed.insert(lines[0] + '|' + lines[1] + '|' + lines[2]);
            if (Code(push) == 0x8B && lines.size() > 5 && lines[5] == "18")
                ++alarmsPushed;
        }
        switch (step) {
        case Step::WaitForBox:
            itWasOpen = GetParam().isIt(*modal);
            passesBefore = m_server->m_idlePasses;
            for (int room : {5, 6, 7})
                unit.writeDatagram(StatusReport(1, 2, room, room == 5), QHostAddress::LocalHost, ServerUdpPort());
            step = Step::RoomsPushed;
            break;
        case Step::RoomsPushed:
            if (roomsPushed.size() == 3) {
                m_now += 6; // the door of 1|2|5 has stood open too long
                step = Step::AlarmPushed;
            }
            break;
        case Step::AlarmPushed:
            if (alarmsPushed > 0)
                giveExit(modal);
            break;
        case Step::ExitGiven: break;
        }
    });
    look.start(20);
    // Ends the run whatever came of it, so that a server that stopped under
    // the box fails here rather than hangs.
    QTimer::singleShot(6000, &window, [&] {
        if (QDialog *modal = OpenModal(); modal && step != Step::ExitGiven)
            giveExit(modal);
    });
    QTimer::singleShot(0, &window, [&] {
        GetParam().open(window);
        handlerDone = true;
    });

    EXPECT_EQ(window.exec(), 0);
    EXPECT_TRUE(itWasOpen);
    EXPECT_EQ(roomsPushed.size(), 3u) << "room pushes under it; passes under it: " << passesUnderBox;
    EXPECT_EQ(alarmsPushed, 1) << "door alarms pushed under it";
    EXPECT_GT(passesUnderBox, 0);
    EXPECT_TRUE(hiddenAtExit);
    EXPECT_TRUE(handlerDone) << "the run ended before the handler under it had finished";

    window.OnDestroy();
    EXPECT_FALSE(m_server->m_db.IsOpen());
    EXPECT_TRUE(m_server->m_clients.empty());
    EXPECT_EQ(Setting(QStringLiteral("Network Configuration/BROADCAST INTERVAL")).toInt(), 10);
    EXPECT_EQ(CountOnOwnConnection("select count(*) as N from event_msg_list where MSG_TYPE = 18 and ROOM_NUM = 5"),
              "1");
}

INSTANTIATE_TEST_SUITE_P(
    Opened, ModalCaseTest,
    ::testing::Values(
        // The operator sets the administrator's password; the box tells it was done.
        ModalCase{"AdminCreatedBox",
                  [](CKelvorWindow &window) {
                      CDlgSuperUser *dialog = window.SuperUserDialog();
                      dialog->ShowCentred();
                      dialog->PasswordEdit()->setText(QStringLiteral("secret"));
                      ButtonWithText(*dialog, "确定")->click();
                  },
                  [](QDialog &modal) {
                      auto *box = qobject_cast<QMessageBox *>(&modal);
                      return box && box->text() == T("管理员用户创建成功");
                  }},
        // The backup's file dialog, left open, then cancelled.
        ModalCase{"BackupFileDialog", [](CKelvorWindow &window) { window.OnBtnDbBackup(); },
                  [](QDialog &modal) {
                      auto *dialog = qobject_cast<QFileDialog *>(&modal);
                      return dialog && dialog->acceptMode() == QFileDialog::AcceptSave;
                  }}),
    [](const auto &info) { return std::string(info.param.name); });

// The first start finds neither velto.db nor velto.bak: its box comes while
// the administrator's connection is open and nothing of the hotel is made.
TEST_F(ModalBoxTest, StartUpRunsNoPassUnderItsBoxes)
{
    m_server = std::make_unique<CKelvorDlg>(m_ports);
    m_server->m_askAdminPassword = [](std::string &password) {
        password = "secret";
        return true;
    };
    QString boxText;
    bool openUnderBox = false;
    int passesUnderBox = -1;
    QTimer::singleShot(0, [&] {
        if (QMessageBox *box = OpenBox()) {
            boxText = box->text();
            openUnderBox = m_server->m_db.IsOpen();
        }
    });
    // Long enough for the box's loop to fall idle many times over.
    QTimer::singleShot(400, [&] {
        if (QMessageBox *box = OpenBox()) {
            passesUnderBox = m_server->m_idlePasses;
            box->button(QMessageBox::Ok)->click();
        }
    });
    m_server->OnInitDialog();
    EXPECT_EQ(boxText, T("未找到数据库文件velto.bak"));
    EXPECT_TRUE(openUnderBox);
    EXPECT_EQ(passesUnderBox, 0);
    EXPECT_EQ(m_server->Mode(), StartMode::Bare);
}

} // namespace
