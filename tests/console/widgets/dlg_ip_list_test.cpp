// The room address table: its rows, the in-place editors opened by a double
// click and committed when the list gets the focus, and the saves.
#include "dialog_fixture.h"

#include "console/widgets/dlg_ip_list.h"
#include "console/widgets/ip_address_ctrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

// Each test gets a fresh address dialog built on the fixture's server pointer, filled and made the
// active window, so focus moving to the list can commit an edit. TearDown drops the dialog before
// the fixture's own teardown.
class IpListTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_dialog = std::make_unique<CDlgIPlist>(m_server.get(), nullptr);
        // Rows must exist before showing, because the tests double-click cells by their model
        // index from the start.
        m_dialog->FillList();
        ShowActive(*m_dialog);
    }
    void TearDown() override
    {
        m_dialog.reset();
        DialogTest::TearDown();
    }

    // Rows in walk order: 1|201 .. 1|210, then 2|100 .. 2|102.
    static int RowOf(int build, int /*floor*/, int room) { return build == 1 ? room - 1 : 10 + room; }
    QString Cell(int row, int column) const { return m_dialog->List()->item(row, column)->text(); }
    // Presses at the centre of the cell's visual rect. A cell scrolled out of the viewport would
    // be clicked outside the list.
    void DoubleClick(int row, int column)
    {
        CMyListCtrl *list = m_dialog->List();
        const QRect cell = list->visualRect(list->model()->index(row, column));
        // The view only takes a double click on the cell it saw pressed.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Keys to whichever field has the focus, as the operator types them.
    static void Type(const QString &text)
    {
        // Only Latin-1 characters survive toLatin1, so this suits digits and dots. The editor must
        // already hold the focus, because keys go to whatever widget has it.
        for (QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    }
    // A click on the list ends the edit.
    void ClickList() { QTest::mouseClick(m_dialog->List()->viewport(), Qt::LeftButton, {}, QPoint(5, 5)); }
    // A failed ASSERT here ends only this helper; the calling test goes on to its next line.
    void EditText(int row, int column, const QString &text)
    {
        DoubleClick(row, column);
        ASSERT_TRUE(m_dialog->TextEditor()->isVisible());
        // As an input method enters it (key clicks know only ASCII).
        m_dialog->TextEditor()->insert(text);
        // Moving the focus to the list is what commits the text to the room and the database.
        ClickList();
    }
    // FindRoom's result is dereferenced without a check, so only rooms of the test hotel may be
    // named.
    CRoom &Room(int b, int f, int r) { return *m_server->m_hotel.FindRoom(b, f, r); }

    std::unique_ptr<CDlgIPlist> m_dialog;
};

TEST_F(IpListTest, RowsShowEveryRoomInService)
{
    CRoom &room = Room(1, 2, 3);
    room.m_rcuIp = 0xC0A80117;
    room.m_unitCode = 17;
    room.m_runTime = 0x12340102;
    std::strcpy(room.m_name, "Suite");
    std::strcpy(m_server->m_hotel.FindBuild(1)->m_name, "Main");
    m_dialog->FillList();

    CMyListCtrl *list = m_dialog->List();
    EXPECT_EQ(m_dialog->windowTitle(), T("房间IP对应表"));
    EXPECT_TRUE(list->showGrid());
    ASSERT_EQ(list->columnCount(), 9);
    const char *titles[] = {"序号", "楼号", "房间号", "楼名", "显示房名", "IP地址", "空调网关", "编码", "运行时间"};
    const int widths[] = {40, 42, 56, 78, 78, 115, 115, 42, 60};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), T(titles[c]));
        EXPECT_EQ(list->columnWidth(c), widths[c]);
    }
    ASSERT_EQ(list->rowCount(), 13);
    // RowOf(1, 2, 3) is 3 - 1 = 2, and the serial column shows the row plus one, so "3". Row 12 is
    // 2|102, shown as 13.
    const int row = RowOf(1, 2, 3);
    const QStringList expected = {"3", "1", "203", "Main", "Suite", "192.168.1.23", "0.0.0.0", "17", "513"};
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(Cell(row, c), expected[c]) << c;
    EXPECT_EQ(Cell(12, 0), QStringLiteral("13"));
    EXPECT_EQ(Cell(12, 2), QStringLiteral("102"));
    EXPECT_EQ(list->rowHeight(0), 17);
}

TEST_F(IpListTest, OnlyTheFiveValueColumnsOpenAnEditor)
{
    // The serial, building number, room number and run-time columns open no editor. EditedRow
    // stays -1 while nothing is being edited.
    for (int column : {0, 1, 2, 8}) {
        DoubleClick(0, column);
        EXPECT_FALSE(m_dialog->AddressEditor()->isVisible()) << column;
        EXPECT_FALSE(m_dialog->TextEditor()->isVisible()) << column;
        EXPECT_EQ(m_dialog->EditedRow(), -1) << column;
    }
    // Columns 5 and 6 open the address editor. Columns 3, 4 and 7 open the text editor, as the
    // later tests use them.
    DoubleClick(2, 6);
    EXPECT_TRUE(m_dialog->AddressEditor()->isVisible());
    EXPECT_EQ(m_dialog->EditedRow(), 2);
    ClickList();
    EXPECT_FALSE(m_dialog->AddressEditor()->isVisible());
    DoubleClick(2, 7);
    EXPECT_TRUE(m_dialog->TextEditor()->isVisible());
    EXPECT_TRUE(m_dialog->TextEditor()->text().isEmpty());
}

TEST_F(IpListTest, AddressEditUpdatesTheRowAndGatewayInsertsOne)
{
    // The seeded row makes the 1|2|3 edit an update. Room 2|1|1 has no row, so its gateway edit
    // must insert one.
    SeedExec("insert into room_ip_list(BUILD_NUM, FLOOR_NUM, ROOM_NUM, IP_ADDR) values(1, 2, 3, 5)");
    const int row = RowOf(1, 2, 3);
    DoubleClick(row, 5);
    ASSERT_TRUE(m_dialog->AddressEditor()->isVisible());
    Type(QStringLiteral("10.0.0.7"));
    ClickList();
    EXPECT_EQ(Room(1, 2, 3).m_rcuIp, 0x0A000007u);
    EXPECT_EQ(Cell(row, 5), QStringLiteral("10.0.0.7"));
    // 0x0A000007 is 167772167, which fits in a positive signed 32-bit value.
    EXPECT_EQ(Query("select IP_ADDR from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=3", "IP_ADDR"),
              "167772167");

    // A unit address above 127.x is stored as the signed number.
    const int other = RowOf(2, 1, 1);
    // RowOf(2, 1, 1) is 10 + 1 = 11.
    DoubleClick(other, 6);
    Type(QStringLiteral("192.168.9.1"));
    ClickList();
    EXPECT_EQ(Room(2, 1, 1).m_gatewayIp, 0xC0A80901u);
    // 0xC0A80901 is 3232237825. Stored as int32 it becomes 3232237825 - 4294967296 = -1062729471.
    // The inserted row's IP_ADDR is left at 0.
    EXPECT_EQ(Query("select IP_ADDR2, IP_ADDR from room_ip_list where BUILD_NUM=2 and FLOOR_NUM=1 and ROOM_NUM=1",
                    "IP_ADDR2"),
              "-1062729471");
    EXPECT_EQ(Query("select IP_ADDR from room_ip_list where BUILD_NUM=2 and FLOOR_NUM=1 and ROOM_NUM=1", "IP_ADDR"),
              "0");
}

// A field typed above 255 takes 255, as in the Windows control; it never
// keeps the low byte of what was typed.
TEST_F(IpListTest, AddressFieldsAbove255Take255)
{
    const struct {
        const char *typed, *shown;
        uint32_t address;
    } cases[] = {{"10.1.2.300", "10.1.2.255", 0x0A0102FF},
                 {"10.999.2.3", "10.255.2.3", 0x0AFF0203},
                 {"256.0.0.1", "255.0.0.1", 0xFF000001}};
    const int row = RowOf(1, 2, 3);
    // The same cell is edited three times, and each edit replaces the whole address. For example,
    // 0xFF000001 is stored as -16777215.
    for (const auto &c : cases) {
        DoubleClick(row, 5);
        ASSERT_TRUE(m_dialog->AddressEditor()->isVisible()) << c.typed;
        Type(QString::fromLatin1(c.typed));
        ClickList();
        EXPECT_EQ(Room(1, 2, 3).m_rcuIp, c.address) << c.typed;
        EXPECT_EQ(Cell(row, 5), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(Query("select IP_ADDR from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=3", "IP_ADDR"),
                  std::to_string(static_cast<int32_t>(c.address)))
            << c.typed;
    }
}

TEST_F(IpListTest, NamesAreCutTo29BytesAndQuotesStayText)
{
    const int row = RowOf(1, 2, 4);
    // The 40 digits keep only their first 29 bytes, in memory, in the cell and in the database.
    EditText(row, 4, QStringLiteral("0123456789012345678901234567890123456789"));
    EXPECT_EQ(std::string(Room(1, 2, 4).m_name), "01234567890123456789012345678");
    EXPECT_EQ(Cell(row, 4), QStringLiteral("01234567890123456789012345678"));
    EXPECT_EQ(Query("select RMNAME from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=4", "RMNAME"),
              "01234567890123456789012345678");
    EXPECT_EQ(Query("select IP_ADDR from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=4", "IP_ADDR"),
              "0");

    // The quote is stored as part of the name and cut at 29 bytes like any text. The later queries
    // on room_ip_list show the table is still there.
    EditText(row, 4, QStringLiteral("O'Hara'); drop table room_ip_list;--"));
    EXPECT_EQ(Query("select RMNAME from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=4", "RMNAME"),
              "O'Hara'); drop table room_ip_");

    // A Chinese name is cut before a character, never through one.
    EditText(row, 4, T("豪华套房豪华套房豪华套房豪华套房"));
    EXPECT_EQ(std::string(Room(1, 2, 4).m_name), "豪华套房豪华套房豪华套房豪华");

    // Nothing typed: the name becomes empty everywhere.
    EditText(row, 4, QString());
    EXPECT_EQ(Room(1, 2, 4).m_name[0], '\0');
    EXPECT_EQ(Query("select RMNAME from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=4", "RMNAME"), "");
}

TEST_F(IpListTest, CodeKeepsItsLeadingNumberAndTheCellTheTypedText)
{
    const int row = RowOf(1, 2, 5);
    // Only the leading digits of "12ab" become the code. The cell keeps the typed text until
    // FillList rebuilds it from the stored 12.
    EditText(row, 7, QStringLiteral("12ab"));
    EXPECT_EQ(Room(1, 2, 5).m_unitCode, 12);
    EXPECT_EQ(Cell(row, 7), QStringLiteral("12ab"));
    EXPECT_EQ(Query("select ADDR from room_ip_list where BUILD_NUM=1 and FLOOR_NUM=2 and ROOM_NUM=5", "ADDR"), "12");
    m_dialog->FillList();
    EXPECT_EQ(Cell(row, 7), QStringLiteral("12"));
}

TEST_F(IpListTest, BuildingNameRefillsEveryRowOfThatBuilding)
{
    // Row RowOf(1, 2, 2) belongs to building 1, so all ten rows of 1|201 to 1|210 take the new
    // name. RowOf(2, 1, 0) is row 10, which is building 2's first row and stays unnamed.
    EditText(RowOf(1, 2, 2), 3, QStringLiteral("North"));
    EXPECT_EQ(std::string(m_server->m_hotel.FindBuild(1)->m_name), "North");
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(Cell(RowOf(1, 2, r), 3), QStringLiteral("North")) << r;
    EXPECT_EQ(Cell(RowOf(2, 1, 0), 3), QString());
    EXPECT_EQ(Query("select BDNAME from build_name where BUILD_NUM=1", "BDNAME"), "North");
    // The second name for building 1 updates its build_name row instead of adding another, so the
    // count stays 1.
    EditText(0, 3, QStringLiteral("South"));
    EXPECT_EQ(Query("select count(*) as N from build_name where BUILD_NUM=1", "N"), "1");
    EXPECT_EQ(Query("select BDNAME from build_name where BUILD_NUM=1", "BDNAME"), "South");
}

TEST_F(IpListTest, WithoutTheNameColumnNamesAndCodesStayInMemory)
{
    // The recreated table has no RMNAME or ADDR column. The name and code edits still reach the
    // room in memory, but no row is written.
    SeedExec("drop table room_ip_list");
    SeedExec("create table room_ip_list(BUILD_NUM int, FLOOR_NUM int, ROOM_NUM int, IP_ADDR int, IP_ADDR2 int)");
    EditText(0, 4, QStringLiteral("Blue"));
    EditText(0, 7, QStringLiteral("9"));
    EXPECT_EQ(std::string(Room(1, 2, 1).m_name), "Blue");
    EXPECT_EQ(Room(1, 2, 1).m_unitCode, 9);
    EXPECT_EQ(Query("select count(*) as N from room_ip_list", "N"), "0");
}

TEST_F(IpListTest, FocusWithoutAnEditorChangesNothing)
{
    // The address is set only in memory. An edit committed by mistake would show as a changed
    // value or a new database row.
    Room(1, 2, 1).m_rcuIp = 0x0A000001;
    ClickList();
    // The focus handler is also called directly, besides the click, with no editor open.
    m_dialog->OnNMSetfocusList();
    EXPECT_EQ(Room(1, 2, 1).m_rcuIp, 0x0A000001u);
    EXPECT_EQ(Query("select count(*) as N from room_ip_list", "N"), "0");
}

// Names as long as their fields hold, Latin and Chinese, widen their columns:
// every title and cell shows whole, the grid line the view draws inside each
// column included; the dialog grows with the columns as far as the screen
// allows, and past that every column can be scrolled into view.
class IpListLongNamesTest : public IpListTest {
protected:
    void Name(int b, int f, int r, const char *gbk) { std::strcpy(Room(b, f, r).m_name, gbk); }

    // Each header section must be at least its own size hint, and each cell at least the
    // delegate's hint. Each text must also come back unchanged from eliding to the cell width,
    // minus a per-side inset of the focus-frame margin plus one pixel.
    void ExpectEveryTextWhole()
    {
        CMyListCtrl *list = m_dialog->List();
        const QHeaderView *header = list->horizontalHeader();
        const int textMargin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.font = list->font();
        for (int c = 0; c < list->columnCount(); ++c) {
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
            for (int r = 0; r < list->rowCount(); ++r) {
                const QModelIndex index = list->model()->index(r, c);
                const QRect cell = list->visualRect(index);
                const QString text = Cell(r, c);
                EXPECT_GE(cell.width(), list->itemDelegate()->sizeHint(option, index).width())
                    << r << "," << c << " " << text.toStdString();
                const int textWidth = cell.width() - 2 * textMargin;
                const QString shown = list->fontMetrics().elidedText(text, Qt::ElideRight, textWidth);
                EXPECT_EQ(shown.toStdString(), text.toStdString()) << r << "," << c;
            }
        }
    }

    // A column is shown when its left edge is at or right of the viewport's start and its right
    // edge is within the viewport width.
    void ExpectColumnShown(int column, const char *how)
    {
        CMyListCtrl *list = m_dialog->List();
        const int left = list->columnViewportPosition(column);
        EXPECT_GE(left, 0) << column << " " << how;
        EXPECT_LE(left + list->columnWidth(column), list->viewport()->width()) << column << " " << how;
    }

    // The dialog's frame must stay inside the screen's available area. The header must overflow
    // the viewport exactly when widerThanScreen is true, and a sideways scroll bar must show only
    // then, with the frame as wide as the available area. Every column must be reachable by
    // scrollTo, Ctrl+End and Ctrl+Home.
    void ExpectEveryColumnReachable(bool widerThanScreen)
    {
        CMyListCtrl *list = m_dialog->List();
        const QRect available = m_dialog->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(m_dialog->frameGeometry()));
        const bool fits = list->horizontalHeader()->length() <= list->viewport()->width();
        EXPECT_EQ(fits, !widerThanScreen);
        EXPECT_EQ(list->horizontalScrollBar()->isVisible(), !fits);
        if (!fits) {
            EXPECT_EQ(m_dialog->frameGeometry().width(), available.width()) << "grown as far as the screen allows";
        }
        for (int c = 0; c < list->columnCount(); ++c) {
            list->scrollTo(list->model()->index(0, c));
            ExpectColumnShown(c, "scrolled to");
        }
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(list->currentIndex().row(), list->rowCount() - 1);
        ExpectColumnShown(list->columnCount() - 1, "Ctrl+End");
        QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
        ExpectColumnShown(0, "Ctrl+Home");
    }
};

TEST_F(IpListLongNamesTest, EveryTextWholeAndEveryColumnReachable)
{
    // A Chinese room name wider than its starting column.
    Name(1, 2, 3, "总统套房(海景大床房)");
    // The pending events are handled before measuring, so any relayout queued by the refill has
    // taken effect.
    m_dialog->FillList();
    QApplication::processEvents();
    ExpectEveryTextWhole();
    ExpectEveryColumnReachable(false);

    // Every text column at its longest: wider than the screen.
    std::strcpy(m_server->m_hotel.FindBuild(1)->m_name, "Grand Harbour East Tower B");
    std::strcpy(m_server->m_hotel.FindBuild(2)->m_name, "国际会议中心东塔北翼楼");
    for (int r = 1; r <= 10; ++r)
        Name(1, 2, r, r % 2 ? "Presidential Suite 8888 Sea" : "总统套房(海景大床房)");
    Name(2, 1, 0, "Presidential Suite 8888 Sea");
    // All-ones and 0xDFDFDFDF addresses give long dotted texts, which widens both address columns.
    Room(1, 2, 4).m_rcuIp = 0xFFFFFFFF;
    Room(1, 2, 4).m_gatewayIp = 0xDFDFDFDF;
    // This is the lowest int, written so that no literal overflows int, giving the longest code
    // text.
    Room(1, 2, 4).m_unitCode = -2147483647 - 1;
    Room(1, 2, 4).m_runTime = 0x0000F7FF;
    m_dialog->FillList();
    QApplication::processEvents();
    Screenshot(m_dialog.get(), "dlg_ip_list_long_names");
    ExpectEveryTextWhole();
    ExpectEveryColumnReachable(true);
}

// The editor stays over its cell only while the cell stays put: scrolling
// sideways ends the edit as scrolling down does.
TEST_F(IpListLongNamesTest, ScrollingSidewaysEndsAnOpenEdit)
{
    for (int r = 1; r <= 10; ++r)
        Name(1, 2, r, "Presidential Suite 8888 Sea");
    std::strcpy(m_server->m_hotel.FindBuild(1)->m_name, "Grand Harbour East Tower B");
    m_dialog->FillList();
    QApplication::processEvents();
    // The names must make the list wider than its viewport, or there is nothing to scroll
    // sideways.
    ASSERT_GT(m_dialog->List()->horizontalScrollBar()->maximum(), 0);
    DoubleClick(0, 4);
    ASSERT_TRUE(m_dialog->TextEditor()->isVisible());
    m_dialog->TextEditor()->insert(QStringLiteral("Blue"));
    // One sideways step ends the open edit. The typed name is committed to room 1|201 (row 0), not
    // thrown away.
    m_dialog->List()->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(m_dialog->TextEditor()->isVisible());
    EXPECT_EQ(std::string(Room(1, 2, 1).m_name), "Blue");
}
