/*
 * Gives each test a server working directory in a temp folder, and starts, stops and reaches the
 * server there. SetUp must come before Start: it redirects settings, the current directory and the
 * embedded engine, and binds m_roomUnits, whose port the server gets. TearDown destroys the server
 * before undoing these.
 */
#include "support/server_fixture.h"

#include "database/ado_recordset.h"
#include "database/engine_settings.h"
#include "console/settings.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QSettings>

const char *const ServerTest::kHotelConf = "[Hotel]\nName=Test Hotel\nAddress=1 Test Street\n"
                                           "[Layout]\nitem1=1 2 10 0\nitem2=2 1 3\n";

void ServerTest::SetUp()
{
    TempDirTest::SetUp();
    // User-scope settings of both formats go to the profile folder below the temp directory.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, Path(QStringLiteral("profile")));
    m_previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path()));
    database::EngineSettings settings;
    settings.engine = database::Engine::Embedded;
    settings.directory = Path();
    database::SetEngineSettings(settings);
    WriteHotelConf();
    ASSERT_TRUE(m_roomUnits.bind(QHostAddress::LocalHost, 0));
    m_ports.rcuUdp = m_roomUnits.localPort();
}

void ServerTest::TearDown()
{
    // The server goes first, while the engine settings and current directory it uses still point
    // at the temp folder.
    m_server.reset();
    database::SetEngineSettings(database::EngineSettings{});
    QDir::setCurrent(m_previousDir);
}

void ServerTest::WriteHotelConf(const std::string &text)
{
    QFile file(Path(QStringLiteral("hotel.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

void ServerTest::InstallSeed(const QString &name)
{
    // QFile::copy does not overwrite an existing file, so the old one is removed first. The copy
    // is made owner read-write so the server can write it.
    QFile::remove(Path(name));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVOR_SEED_DB), Path(name)));
    QFile(Path(name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void ServerTest::UseDatabaseFolder(const QString &folder)
{
    database::EngineSettings settings;
    settings.engine = database::Engine::Embedded;
    settings.directory = Path(folder);
    database::SetEngineSettings(settings);
    InstallSeed(folder + QStringLiteral("/velto.db"));
}

void ServerTest::StartOnSmallDisk(SmallDisk &disk)
{
    std::string why;
    // 2 << 20 is 2,097,152 bytes, that is 2 MiB.
    if (!disk.Mount(Path(QStringLiteral("disk")), 2 << 20, why))
        GTEST_SKIP() << "no small file system here: " << why;
    // The running server is stopped before the engine folder moves, and Start opens the copy on
    // the disk.
    Stop();
    UseDatabaseFolder(QStringLiteral("disk"));
    Start();
    ASSERT_EQ(m_server->Mode(), StartMode::Full);
}

void ServerTest::SetSetting(const QString &key, const QVariant &value)
{
    OpenProfileSettings()->setValue(key, value);
}

void ServerTest::SetRcuBroadcastToLoopback()
{
    // 0x7F00 as the high word and 0x0001 as the low word make 127.0.0.1.
    SetSetting(QStringLiteral("Network Configuration/RCU IP ADDRESS HIWORD"), 0x7F00);
    SetSetting(QStringLiteral("Network Configuration/RCU IP ADDRESS LOWORD"), 0x0001);
}

QVariant ServerTest::Setting(const QString &key)
{
    return OpenProfileSettings()->value(key);
}

void ServerTest::CommitServerBatch()
{
    if (m_server)
        m_server->m_db.CommitBatch();
}

void ServerTest::SeedExec(const std::string &sql)
{
    CommitServerBatch();
    CADODatabase db;
    ASSERT_TRUE(db.Open("Driver={SQL Server};Server=127.0.0.1;Uid=velto;Pwd=qubra;"));
    CADOMyRecordset rs(&db);
    ASSERT_TRUE(rs.Exec(sql)) << sql << "\n" << rs.GetLastErrorText();
}


void ServerTest::UseTestClocks(CKelvorDlg &server)
{
    // Both clocks read the fixture at each call, so m_now and StepWallClock act at once. The
    // server must be gone before the fixture is.
    server.m_clock = [this] { return m_now; };
    server.m_steadyClock = [this] { return SteadyNow(); };
}

CKelvorDlg &ServerTest::Start()
{
    m_server = std::make_unique<CKelvorDlg>(m_ports);
    // The clocks are in place before OnInitDialog, so start-up already runs on test time.
    UseTestClocks(*m_server);
    m_server->OnInitDialog();
    m_startupLogLines = m_server->LogModel().rowCount();
    return *m_server;
}

quint16 ServerTest::ServerUdpPort() const
{
    EXPECT_TRUE(m_server && m_server->HasUdpSocket()) << "the server has no UDP socket";
    return m_server ? m_server->UdpPort() : 0;
}

quint16 ServerTest::PmsPort(quint16 installationPort) const
{
    EXPECT_TRUE(installationPort == 40000 || installationPort == 9766) << installationPort;
    // 9766 selects listener 1 and any other port selects listener 0. A result of 0 means that
    // listener has no port.
    const quint16 port = m_server ? m_server->PmsListenerPort(installationPort == 9766 ? 1 : 0) : 0;
    EXPECT_NE(port, 0) << "no PMS listener for " << installationPort;
    return port;
}
