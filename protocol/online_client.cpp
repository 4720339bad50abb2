// The online client's login, and the lifetime of the main window's online
// clients: expiry of silent ones and freeing at shutdown.
#include "protocol/online_client.h"

#include "console/kelvor_dlg.h"
#include "database/ado_recordset.h"
#include "database/sql_quote.h"
#include "platform/decimal_text.h"

#include <algorithm>

namespace {

// The value is cut to 8 bits by the cast, so a field reading "300" gives 44.
uint8_t LowByte(const std::string &text) { return static_cast<uint8_t>(platform::LeadingDecimal(text)); }

void CopyText(char (&field)[stUserInfo::kTextSize], std::string_view text)
{
    // At most kTextSize-1 bytes are copied and the rest of the field is zeroed, so the field
    // always ends in a zero and nothing of an earlier text remains.
    const size_t n = std::min(text.size(), stUserInfo::kTextSize - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, stUserInfo::kTextSize - n);
}

} // namespace

int COnlineClient::Login(CADODatabase &db, std::string_view userName, std::string_view password, int64_t now,
                         int64_t steadyNow)
{
    // The name and password are cut before the query, so the row is matched on the same bytes that
    // CopyText stores below.
    userName = userName.substr(0, stUserInfo::kTextSize - 1);
    password = password.substr(0, stUserInfo::kTextSize - 1);
    CADOMyRecordset recordset(&db);
    std::string sql = "Select * from user_password\r\nwhere\r\nuser_name = '" + database::SqlQuote(userName) +
                      "' and password = '" + database::SqlQuote(password) + "'";
    // A failed statement, a closed recordset or no matching row all reject the login, with none of
    // the client's fields touched.
    if (!recordset.Exec(sql) || !recordset.IsOpen() || recordset.IsEof()) {
        recordset.Close();
        return 0;
    }

    m_loggedIn = 1;
    CopyText(m_userInfo.userName, userName);
    CopyText(m_userInfo.password, password);
    m_loginTime = now;
    // The steady time is what ExpireOnlineClients measures silence against; the wall-clock time is
    // only recorded.
    m_loginSteady = m_lastActivity = steadyNow;

    m_userInfo.USER_ID = platform::LeadingDecimal(recordset.GetFieldString("USER_ID"));
    m_userInfo.USER_TYPE = LowByte(recordset.GetFieldString("USER_TYPE"));
    m_userInfo.BUILD_NUM = LowByte(recordset.GetFieldString("BUILD_NUM"));
    m_userInfo.FLOOR_NUM = LowByte(recordset.GetFieldString("FLOOR_NUM"));
    CopyText(m_userInfo.REG_TIME, recordset.GetFieldString("REG_TIME"));
    m_userInfo.GROUP_ID = LowByte(recordset.GetFieldString("GROUP_ID"));
    recordset.Close();

    // Group 0 grants every right; any other group takes its rights from the user_group row whose
    // GROUP_TYPE equals the id.
    if (m_userInfo.GROUP_ID == 0) {
        std::fill(std::begin(m_userInfo.rights), std::end(m_userInfo.rights), uint8_t{1});
    } else {
        sql = "select * from user_group \r\nwhere\r\nGROUP_TYPE=" + std::to_string(m_userInfo.GROUP_ID);
        if (!recordset.Exec(sql)) {
            recordset.Close();
            return 0;
        }
        // When no group row matches, the rights are left untouched and the login still succeeds;
        // only a failed statement rejects it.
        if (recordset.IsOpen() && !recordset.IsEof())
            for (size_t i = 0; i < stUserInfo::kRightCount; ++i)
                m_userInfo.rights[i] = LowByte(recordset.GetFieldString(kUserRightColumns[i]));
        recordset.Close();
    }

    // The title and the content are GBK: "用户登录", "<name>登录服务器".
    const std::string content = database::SqlQuote(std::string(m_userInfo.userName) + "登录服务器");
    sql = "Insert into system_run_log(msg_title, msg_content, msg_type)values('用户登录', '" + content + "', 1)";
    // The login stands without its log row; the failure is only told.
    recordset.ExecOrTell(sql, "login log row failed");
    recordset.Close();
    return 1;
}

uint16_t CKelvorDlg::BuildClientFrame(uint8_t *frame, const CMsg &msg, bool secondPart)
{
    const OnlineClientsView view(m_clients);
    return ::BuildClientFrame(frame, kFrameBufferSize, msg, secondPart, ClientFrameContext{&view});
}

void CKelvorDlg::RemoveOnlineClient(size_t index)
{
    // The client is moved out before the erase, so it is destroyed only when the function returns,
    // after the signal has been emitted.
    std::unique_ptr<COnlineClient> gone = std::move(m_clients[index]);
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
    emit OnlineClientRemoved();
}

// Only login and keep-alive refresh the activity time, so a workstation that
// stops sending keep-alives goes after 51 silent seconds (steady clock).
void CKelvorDlg::ExpireOnlineClients(int64_t steadyNow)
{
    for (size_t i = 0; i < m_clients.size();) {
        // Only strictly more than 50 removes a client. After a removal i is not advanced, so the
        // client that shifted into slot i is checked next.
        if (steadyNow - m_clients[i]->m_lastActivity > 50)
            RemoveOnlineClient(i);
        else
            ++i;
    }
}

// Destroys every owned client at once, with no OnlineClientRemoved signal.
void CKelvorDlg::FreeOnlineClients() { m_clients.clear(); }
