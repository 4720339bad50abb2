/*
 * Prepares the server's working directory by copying the seed database and writing a room layout,
 * then launches the server executable headless with its environment and output redirected into
 * that directory. Also builds a workstation request datagram and reads single counts from a
 * database.
 */
#include "process_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sqlite3.h>

namespace bench {

namespace {
constexpr int kRoomsPerFloor = 50;
constexpr int kFloorsPerBuilding = 40;
} // namespace

void InstallSeed(const QString &path)
{
    if (!QFile::copy(QStringLiteral(KELVOR_SEED_DB), path)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", KELVOR_SEED_DB, path.toLocal8Bit().constData());
        std::exit(1);
    }
    // QFile::copy keeps the seed's permissions, so owner write is set here for the server to write
    // the copy.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void WriteHotelConf(const QString &path, int rooms)
{
    std::ofstream conf(path.toStdString());
    conf << "[Hotel]\nName=Bench Hotel\n[Layout]\n";
    // One layout line per 50-room floor, 40 floors to a building: 8,000 rooms give 160 lines, the
    // 41st reading "2 1 50"; a remainder under 50 rooms is dropped.
    for (int i = 0; i < rooms / kRoomsPerFloor; ++i)
        conf << "item" << i + 1 << "=" << 1 + i / kFloorsPerBuilding << " " << 1 + i % kFloorsPerBuilding << " "
             << kRoomsPerFloor << "\n";
}

void PrepareServer(QProcess &process, const QString &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // HOME and XDG_CONFIG_HOME inside `dir` make the server read and write its settings there, not
    // the user's.
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(dir).filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setProgram(QStringLiteral(KELVOR_SERVER_EXE));
    process.setStandardErrorFile(QDir(dir).filePath(QStringLiteral("stderr.txt")));
    process.setStandardOutputFile(QProcess::nullDevice());
}

void StartServer(QProcess &process)
{
    process.start();
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", KELVOR_SERVER_EXE);
        std::exit(1);
    }
}

QByteArray OnlineListRequest()
{
    QByteArray request(64, '\0');
    auto *b = reinterpret_cast<uint8_t *>(request.data());
    b[1] = 64;
    std::memcpy(b + 2, "ZOLP", 4);
    b[6] = 1;
    b[7] = 2;
    b[15] = 0x11;
    b[17] = 1;
    return request;
}

int Count(const QString &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *statement = nullptr;
    // Stays -1 when the statement fails to prepare or yields no row; finalizing a null statement
    // is harmless.
    int count = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

} // namespace bench
