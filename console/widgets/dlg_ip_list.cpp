/*
 * Builds and edits the room address table. FillList walks the hotel's rooms and stores each CRoom
 * pointer in its row's number cell, so a later edit finds its room by row. A double click places
 * an address editor or a line edit over the cell and records the row and column. The next time the
 * list takes the focus (a click, Enter in an editor, a scroll bar or the wheel), OnNMSetfocusList
 * writes the open editor's value into the room or its building, redraws the cell and saves it,
 * then hides both editors.
 */
#include "console/widgets/dlg_ip_list.h"

#include "console/kelvor_dlg.h"
#include "console/room_address_table.h"
#include "console/widgets/gui_text.h"
#include "console/widgets/ip_address_ctrl.h"
#include "console/widgets/list_columns.h"
#include "console/widgets/number_text.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

enum Column { kNumber, kBuild, kRoom, kBuildName, kRoomName, kAddress, kGateway, kCode, kRunTime };

constexpr ListColumn kColumns[] = {
    {"序号", 40},    {"楼号", 42},    {"房间号", 56}, {"楼名", 78},     {"显示房名", 78},
    {"IP地址", 115}, {"空调网关", 115}, {"编码", 42}, {"运行时间", 60},
};

constexpr int kRowHeight = 17;

QString Gbk(std::string_view text) { return platform::QStringFromGbk(text); }

} // namespace

CMyListCtrl::CMyListCtrl(QWidget *parent) : QTableWidget(parent)
{
    // Dragging or clicking a scroll bar takes the focus first; sideways too,
    // where long names make the columns wider than the dialog.
    for (QScrollBar *bar : {verticalScrollBar(), horizontalScrollBar()}) {
        // sliderPressed covers dragging the handle and actionTriggered covers clicks on the arrows
        // or the track; either way FocusIn fires and an open edit is committed before the view
        // moves.
        connect(bar, &QScrollBar::sliderPressed, this, [this] { setFocus(Qt::OtherFocusReason); });
        connect(bar, &QScrollBar::actionTriggered, this, [this] { setFocus(Qt::OtherFocusReason); });
    }
}

void CMyListCtrl::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    emit FocusIn();
}

void CMyListCtrl::wheelEvent(QWheelEvent *event)
{
    setFocus(Qt::OtherFocusReason);
    QTableWidget::wheelEvent(event);
}

CDlgIPlist::CDlgIPlist(CKelvorDlg *server, QWidget *parent) : QDialog(parent), m_server(server)
{
    setWindowTitle(GuiText("房间IP对应表"));
    m_list = new CMyListCtrl(this);
    m_list->setObjectName("1015");
    InsertColumns(m_list, kColumns, static_cast<int>(std::size(kColumns)));
    m_list->setShowGrid(true);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setMinimumSectionSize(kRowHeight);
    m_list->verticalHeader()->setDefaultSectionSize(kRowHeight);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, &CDlgIPlist::OnNMDblclkList);
    connect(m_list, &CMyListCtrl::FocusIn, this, &CDlgIPlist::OnNMSetfocusList);

    m_ipEditor = new CIPAddressCtrl(this);
    m_ipEditor->setObjectName("1017");
    m_ipEditor->hide();
    m_textEditor = new QLineEdit(this);
    m_textEditor->setObjectName("1044");
    m_textEditor->hide();
    // Enter ends the edit as a click on the list does.
    connect(m_textEditor, &QLineEdit::returnPressed, m_list, [this] { m_list->setFocus(Qt::OtherFocusReason); });
    for (int i = 0; i < 4; ++i)
        connect(m_ipEditor->Field(i), &QLineEdit::returnPressed, m_list,
                [this] { m_list->setFocus(Qt::OtherFocusReason); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    resize(sizeHint());
}

QSize CDlgIPlist::sizeHint() const
{
    // The width is the columns plus both frames, the vertical scroll bar and the layout's side
    // margins: 626 pixels of columns with a 1-pixel frame, a 15-pixel bar and 11-pixel margins
    // give 626 + 2 + 15 + 22 = 665.
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    int width = m_list->horizontalHeader()->length() + 2 * m_list->frameWidth() +
                m_list->verticalScrollBar()->sizeHint().width() + margins.left() + margins.right();
    if (const QScreen *shownOn = screen()) {
        // The borders the window manager adds are known once the dialog has
        // been shown; before that the main window's, framed by the same one.
        int borders = frameGeometry().width() - geometry().width();
        if (const QWidget *owner = parentWidget())
            borders = std::max(borders, owner->window()->frameGeometry().width() - owner->window()->geometry().width());
        width = std::min(width, shownOn->availableGeometry().width() - borders);
    }
    return {width, 560};
}

void CDlgIPlist::GrowToColumns()
{
    // A maximized or full-screen dialog keeps the size the window manager gave it.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const int wanted = sizeHint().width();
    if (wanted <= width())
        return;
    resize(wanted, height());
    // Hidden, it is centred when shown; shown, it keeps its left edge unless
    // that puts its right edge off the screen.
    const QScreen *shownOn = screen();
    if (!isVisible() || !shownOn)
        return;
    const QRect available = shownOn->availableGeometry();
    const QRect frame = frameGeometry();
    // Moves the dialog left just enough to bring its right edge on screen, never past the
    // available left edge: with 0..1919 available, a 700-pixel frame at left 1500 ends at 2199 and
    // moves to 1220.
    if (frame.right() > available.right())
        move(std::max(available.left(), available.right() + 1 - frame.width()), frame.top());
}

CRoom *CDlgIPlist::RoomOfRow(int row) const
{
    const QTableWidgetItem *item = m_list->item(row, kNumber);
    return item ? static_cast<CRoom *>(item->data(Qt::UserRole).value<void *>()) : nullptr;
}

void CDlgIPlist::FillList()
{
    m_list->setRowCount(0);
    int n = 1;
    char text[32];
    // n is the 1-based row number and advances with each room; the hotel's own first/next cursor
    // drives the walk.
    for (CRoom *room = m_server->m_hotel.GetFirstRoom(); room; room = m_server->m_hotel.GetNextRoom(), ++n) {
        const int row = n - 1;
        m_list->insertRow(row);
        SetCell(m_list, row, kNumber, QString::number(n));
        m_list->item(row, kNumber)->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(room)));
        SetCell(m_list, row, kBuild, QString::number(room->m_buildNum));
        // Floor, then a two-digit room: floor 3, room 5 gives "305"; floor 12, room 7 gives
        // "1207".
        std::snprintf(text, sizeof text, "%d%02d", room->m_floorNum, room->m_roomNum);
        SetCell(m_list, row, kRoom, QString::fromLatin1(text));
        const CBuild *build = m_server->m_hotel.FindBuild(room->m_buildNum);
        // A room whose building FindBuild does not find gets an empty building name.
        SetCell(m_list, row, kBuildName, build ? Gbk(platform::FieldText(build->m_name, sizeof build->m_name)) : QString());
        SetCell(m_list, row, kRoomName, Gbk(platform::FieldText(room->m_name, sizeof room->m_name)));
        SetCell(m_list, row, kAddress, QString::fromStdString(room->GetIPString()));
        SetCell(m_list, row, kGateway, QString::fromStdString(room->GetGatewayIPString()));
        SetCell(m_list, row, kCode, QString::number(room->m_unitCode));
        // The unit reports its run time high byte first.
        const unsigned runTime = static_cast<unsigned>(room->m_runTime) & 0xFFFFu;
        // Only the low 16 bits are kept, with their bytes swapped: 0x1234 shows as 0x3412, that is
        // 13330.
        SetCell(m_list, row, kRunTime, QString::number((runTime & 0xFFu) << 8 | runTime >> 8));
    }
    GrowToColumns();
}

void CDlgIPlist::PlaceOver(QWidget *editor, int row, int column)
{
    // visualRect is in viewport coordinates; the editors are children of the dialog, so the corner
    // is mapped into the dialog.
    const QRect cell = m_list->visualRect(m_list->model()->index(row, column));
    editor->setGeometry(QRect(m_list->viewport()->mapTo(this, cell.topLeft()), cell.size()));
    editor->show();
    editor->raise();
}

void CDlgIPlist::OnNMDblclkList(int row, int column)
{
    CRoom *room = RoomOfRow(row);
    if (!room)
        return;
    if (column == kAddress || column == kGateway) {
        PlaceOver(m_ipEditor, row, column);
        m_ipEditor->SetAddress(column == kAddress ? room->m_rcuIp : room->m_gatewayIp);
        m_ipEditor->SetFieldFocus(0);
    } else if (column == kBuildName || column == kRoomName || column == kCode) {
        PlaceOver(m_textEditor, row, column);
        // The line edit opens empty; what is typed replaces the value when the edit is committed.
        m_textEditor->clear();
        m_textEditor->setFocus(Qt::OtherFocusReason);
    } else {
        return;
    }
    m_editRow = row;
    m_editColumn = column;
}

void CDlgIPlist::OnNMSetfocusList()
{
    // An m_editRow of -1 means no edit is open, and then the focus only hides the editors.
    CRoom *room = m_editRow >= 0 ? RoomOfRow(m_editRow) : nullptr;
    if (room && m_ipEditor->isVisible())
        CommitAddress(room, m_editRow);
    if (room && m_textEditor->isVisible())
        CommitText(room, m_editRow, m_textEditor->text());
    // Both editors are hidden and the row is cleared after the commit, so the next focus-in does
    // not commit the same value again.
    m_ipEditor->hide();
    m_textEditor->hide();
    m_editRow = -1;
}

void CDlgIPlist::CommitAddress(CRoom *room, int row)
{
    if (m_editColumn == kAddress) {
        room->m_rcuIp = m_ipEditor->GetAddress();
        SetCell(m_list, row, kAddress, QString::fromStdString(room->GetIPString()));
    } else if (m_editColumn == kGateway) {
        room->m_gatewayIp = m_ipEditor->GetAddress();
        SetCell(m_list, row, kGateway, QString::fromStdString(room->GetGatewayIPString()));
    } else {
        return;
    }
    SaveRoomAddress(m_server->m_db, *room, m_editColumn);
}

// Names keep what fits their 30-byte fields (29 bytes, no character split);
// the cell, the room and the database all get that much.
void CDlgIPlist::CommitText(CRoom *room, int row, const QString &text)
{
    // The name fields hold GBK bytes, so the 29-byte limit counts bytes of this encoding, not
    // characters.
    const QByteArray gbk = platform::GbkFromQString(text);
    const std::string_view typed(gbk.constData(), static_cast<size_t>(gbk.size()));
    if (m_editColumn == kRoomName) {
        platform::CopyToField(room->m_name, sizeof room->m_name, typed);
        SetCell(m_list, row, kRoomName, Gbk(platform::FieldText(room->m_name, sizeof room->m_name)));
        SaveRoomName(m_server->m_db, *room);
    } else if (m_editColumn == kBuildName) {
        CBuild *build = m_server->m_hotel.FindBuild(room->m_buildNum);
        if (!build)
            return;
        platform::CopyToField(build->m_name, sizeof build->m_name, typed);
        SetCell(m_list, row, kBuildName, Gbk(platform::FieldText(build->m_name, sizeof build->m_name)));
        // A building's name shows on the row of every room in it; a successful save rebuilds the
        // whole list so all of them show the new name.
        if (SaveBuildingName(m_server->m_db, *build))
            FillList();
    } else if (m_editColumn == kCode) {
        room->m_unitCode = LeadingNumber(text);
        // The cell shows the text as typed, while the room keeps the number LeadingNumber reads
        // from its start.
        SetCell(m_list, row, kCode, text);
        SaveUnitCode(m_server->m_db, *room);
    }
}
