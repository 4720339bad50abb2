/*
 * Fixtures and helpers for dialog tests. DialogTest builds its own CKelvorDlg on a seeded
 * velto.db, opens its database, reads settings and builds the rooms from the hotel layout before
 * each test. The helpers query through that connection, show and activate a dialog, grab
 * screenshots, and find buttons by GBK text. RealBoxesTest sets ShowMessageBox as the message-box
 * handler and puts the previous handler back afterwards.
 */
#include "dialog_fixture.h"

#include "console/widgets/message_box_handler.h"
#include "database/ado_recordset.h"
#include "model/hotel_conf.h"
#include "platform/gbk.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

void DialogTest::SetUp()
{
    ServerTest::SetUp();
    InstallSeed("velto.db");
    m_server = std::make_unique<CKelvorDlg>(m_ports);
    UseTestClocks(*m_server);
    ASSERT_TRUE(m_server->m_db.Open("Driver={SQL Server};Server=127.0.0.1;Uid=velto;Pwd=qubra;"));
    m_server->ReadSettings();
    HotelConf conf = LoadHotelConf();
    m_server->m_hotel.SetLayout(std::move(conf.layout));
    ASSERT_TRUE(m_server->m_hotel.BuildRooms());
}

std::string DialogTest::Query(const std::string &sql, const char *field)
{
    CADOMyRecordset rs(&m_server->m_db);
    EXPECT_TRUE(rs.Exec(sql)) << sql << "\n" << rs.GetLastErrorText();
    return rs.GetRecordCount() ? rs.GetFieldString(field) : std::string("<none>");
}

void DialogTest::ShowActive(QWidget &dialog)
{
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

void Screenshot(QWidget *widget, const char *name)
{
    const QPixmap shot = widget->grab();
    EXPECT_FALSE(shot.isNull()) << name;
    // The grab is always checked, but it is only saved as <name>.png when KELVOR_SCREENSHOT_DIR is
    // set.
    const QString dir = qEnvironmentVariable("KELVOR_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")))) << name;
    }
}

QPushButton *ButtonWithText(QWidget &dialog, const char *gbk)
{
    // The first button whose text equals the decoded GBK string wins; nullptr if there is none.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == platform::QStringFromGbk(gbk))
            return button;
    return nullptr;
}

QString T(const char *gbk) { return platform::QStringFromGbk(gbk); }

void RealBoxesTest::SetUp()
{
    ServerTest::SetUp();
    // The previous handler is kept in m_recorder for TearDown to restore.
    m_recorder = platform::SetMessageBoxHandler(ShowMessageBox);
}

void RealBoxesTest::TearDown()
{
    platform::SetMessageBoxHandler(m_recorder);
    ServerTest::TearDown();
}

QDialog *RealBoxesTest::OpenModal() { return qobject_cast<QDialog *>(QApplication::activeModalWidget()); }

// Counts on a separate connection and returns "<not opened>" or "<failed>" instead of failing; the
// query must name its column N.
std::string RealBoxesTest::CountOnOwnConnection(const std::string &sql)
{
    CADODatabase db;
    if (!db.Open("Driver={SQL Server};Server=127.0.0.1;Uid=velto;Pwd=qubra;"))
        return "<not opened>";
    CADOMyRecordset rs(&db);
    if (!rs.Exec(sql))
        return "<failed>";
    return rs.GetFieldString("N");
}
