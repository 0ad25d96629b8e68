// Shows each of the five windows of the default skin with sample texts and
// stand-ins for the windows' own controls, and saves a picture of each into
// the build folder (default_skin_<window>.png) for a person to look at. On
// an X server (tests/lab/skin_screenshot_test.sh runs this under Xvfb) the
// picture comes from the screen, so it shows the window's real shape.
#include "shell/SkinControls.h"
#include "shell/SkinFields.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/DefaultSkin.h"
#include "tests/shell/SkinFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace skintest;

namespace {

// Colours are decimal numbers with red in the lowest byte, then green, then blue: 255 is pure red
// and 16711680 pure blue.
QColor FromColorRef(const QString& text) {
    const auto v = static_cast<unsigned>(SkinAtoi(text));
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// WinRect holds edges while QRect takes a size: {20,44,220,66} becomes 200 by 22 at (20,44).
QRect ToQRect(const WinRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Sets the roles used by input fields, plain windows and buttons together, so the caller need not
// know which kind of widget it has. Auto-fill makes a child paint its own background where its
// parent would otherwise show through.
void Colour(QWidget* w, const QColor& background, const QColor& text) {
    QPalette p = w->palette();
    for (auto role : {QPalette::Base, QPalette::Window, QPalette::Button})
        p.setColor(role, background);
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(role, text);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Places simple widgets where the real windows put their own controls.
class PreviewDialog : public CSkinDialog {
  public:
    // Only a reference to the skin is kept, so the skin has to outlive the dialog. The ini name
    // decides what sample content the hooks fill in.
    PreviewDialog(const DefaultSkin& skin, QString ini) : skin_(skin), ini_(std::move(ini)) {}

    void OnSkinText(int, const QString& name, const QString& key) override {
        // An entry without a key keeps the text its label already has.
        if (!key.isEmpty())
            SetLabelText(name, skin_.Label(key));
    }
    void OnSkinPhoneNumber(int n, const QString& face, const QString& bold, const QString&,
                           const QString& height, const QString& background, const WinRect& r,
                           const QString&, const QString& text) override {
        auto* edit = new QLineEdit(this);
        edit->setFrame(false);
        edit->setGeometry(ToQRect(r));
        QFont f(face);
        // Qt accepts only pixel sizes above zero, so a small or zero height is raised to 8.
        f.setPixelSize(std::max(8, SkinAtoi(height)));
        f.setBold(FlagIs(bold, 'T'));
        edit->setFont(f);
        Colour(edit, FromColorRef(background), FromColorRef(text));
        if (ini_ == "skin.ini")
            edit->setText("+44 20 7946 0018");
        else
            edit->setText(n == 1 ? "jane.doe" : "1234");
        // Entry 2 is the PIN field of the login window, so its sample text is shown masked.
        edit->setEchoMode(n == 2 ? QLineEdit::Password : QLineEdit::Normal);
    }
    void OnSkinCheckBox(int, const QString&, const QString&, const WinRect& r,
                        const QString&) override {
        auto* box = new QCheckBox(this);
        box->setGeometry(ToQRect(r));
        box->setChecked(true);
    }
    // The window and the entry number choose the widget: the call log gets a table, and elsewhere
    // n picks a combo box (2, 7, 12), a button (3 to 6), a list (1), a check box (11) or, for the
    // rest, a line edit. Position, colours and visibility are then set in one place for whichever
    // was made.
    void OnSkinControl(int n, const QString&, const QString&, const QString&, const QString&,
                       const QString&, const QString& background, const WinRect& r,
                       const QString& caption, const QString& text) override {
        QWidget* w = nullptr;
        if (ini_ == "calllog_skin.ini") {
            auto* table = new QTableWidget(4, 5, this);
            // The keys, the widths and the cells of each row share one column index, so a new
            // column has to be added to all three, to the table's size and to the loop bound.
            const char* keys[] = {"CALL_LOG_FIELD1", "CALL_LOG_FIELD2", "CALL_LOG_FIELD3",
                                  "CALL_LOG_FIELD5", "CALL_LOG_FIELD6"};
            const int widths[] = {70, 90, 100, 60, 90};
            const char* rows[4][5] = {{"12/17/26", "10:42:07", "442079460018", "1", "00:04:31"},
                                      {"12/17/26", "09:15:52", "15550100", "2", "00:12:03"},
                                      {"12/16/26", "18:03:40", "4930901820", "1", "00:00:48"},
                                      {"12/15/26", "11:27:19", "33140205050", "1", "00:02:15"}};
            for (int c = 0; c < 5; ++c) {
                table->setHorizontalHeaderItem(c, new QTableWidgetItem(skin_.Label(keys[c])));
                table->setColumnWidth(c, widths[c]);
                for (int row = 0; row < 4; ++row)
                    table->setItem(row, c, new QTableWidgetItem(rows[row][c]));
            }
            table->verticalHeader()->hide();
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            // Selecting the second row puts the look of a selected line into the picture as well.
            table->selectRow(1);
            w = table;
        } else if (n == 2 || n == 7 || n == 12) {
            auto* combo = new QComboBox(this);
            combo->addItem("Built-in Audio Analog Stereo");
            w = combo;
        } else if (n >= 3 && n <= 6) {
            w = new QPushButton(skin_.Label(caption), this);
        } else if (n == 1) {
            w = new QListWidget(this);
        } else if (n == 11) {
            w = new QCheckBox(caption, this);
        } else {
            w = new QLineEdit("5060", this);
        }
        w->setGeometry(ToQRect(r));
        Colour(w, FromColorRef(background), FromColorRef(text));
        // The audio page is the one shown.
        w->setVisible(ini_ != "settings_skin.ini" || n == 2 || n == 5 || n == 6);
    }

  private:
    const DefaultSkin& skin_;
    QString ini_;
};

// Under X11 the picture is read from the screen with a margin of 20 pixels, so what lies behind
// the cut-away corners is seen too. On other platforms the dialog is rendered without the screen
// and its shape is applied by hand.
QImage Shot(CSkinDialog& dialog) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect r = dialog.frameGeometry().adjusted(-20, -20, 20, 20);
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
            .toImage();
    }
    // grab() returns the full rectangle, so the mask is used as a clip while copying onto a
    // transparent image; pixels outside the shape stay transparent.
    QImage body = dialog.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shot(body.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    QPainter p(&shot);
    p.setClipRegion(dialog.mask());
    p.drawImage(0, 0, body);
    return shot;
}

// Runs twenty rounds of event handling with a limit of 20 ms each, so that showing, painting and
// the changed button looks have a chance to finish before the picture is taken. A round ends early
// once no events are waiting.
void Settle() {
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Each window passes through the same order of steps: Prepare, OnInitDialog, sample texts, show,
// simulated mouse, Settle, picture. The buttons are read after OnInitDialog, since loading the
// description is what creates them.
TEST(DefaultSkinScreenshot, FiveWindows) {
    TestApp();
    DefaultSkin skin;
    ASSERT_TRUE(skin.Unpacked()) << "build the default-skin target first";
    for (const char* window : kSkinWindows) {
        const QString ini = QString::fromLatin1(window);
        SCOPED_TRACE(window);
        PreviewDialog dialog(skin, ini);
        skin.Prepare(dialog, ini);
        ASSERT_TRUE(dialog.OnInitDialog());
        // The login and call log windows have no branch here; their sample content comes from the
        // hooks of PreviewDialog alone.
        if (ini == "skin.ini") {
            dialog.SetLabelText("Call_STATUS", skin.Label("IN_CALL_STATUS_LABEL"));
            dialog.SetLabelText("CALL_TIMER", "00:04:31");
            dialog.SetLabelText("USER_NAME", "Jane Doe");
            dialog.SetLabelText("USER_BALANCE", "USD 12.50\n");
            dialog.SetLabelText("RATE_DESC", skin.Label("RATE_STRING_BEFORE") + " USD 0.020 " +
                                                 skin.Label("RATE_STRING_AFTER"));
            dialog.SetLabelText("DESTINATION_DESC", "United Kingdom");
        } else if (ini == "inbound_skin.ini") {
            dialog.SetLabelText("DISPLAYNAME", "Alex Morgan");
            dialog.SetLabelText("ANI", "+1 555 0100");
            dialog.SetLabelText("DID", "442079460000");
        } else if (ini == "settings_skin.ini") {
            // Goes with the visibility rule in OnSkinControl, which leaves entries 2, 5 and 6 in
            // view. The labels of the other pages have to be hidden too, or they would be drawn
            // over the audio page.
            for (const char* hidden : {"RINGTOME_LABEL", "VOID_SITES_LABEL", "SIP_PORT_LABEL",
                                       "LOCAL_PORT_LABEL", "VPN_PORT_LABEL", "VPN_CHECK",
                                       "CODEC_LABEL", "RTP_LOW_PORT_LABEL", "RTP_HIGN_PORT_LABEL"})
                dialog.ShowLabel(hidden, false);
        }
        dialog.move(40, 40);
        dialog.show();
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
        // One button under the pointer and one held down, to show those looks.
        const auto& buttons = dialog.Buttons();
        // The hovered button must not be the pressed one at index 1. With three buttons the hover
        // index is min(4, 2) = 2, and with seven it is 4.
        ASSERT_GE(buttons.size(), 3u);
        SendMouse(buttons[std::min<size_t>(4, buttons.size() - 1)].get(), QEvent::MouseMove,
                  {5, 5});
        // No release follows, so the button is still held down when the picture is taken.
        SendMouse(buttons[1].get(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton,
                  Qt::LeftButton);
        Settle();
        // Only the last suffix is dropped, so login_skin.ini is saved as
        // default_skin_login_skin.png.
        const QString name = QFileInfo(ini).completeBaseName();
        const QString path = QStringLiteral(HB_BINARY_DIR "/default_skin_%1.png").arg(name);
        ASSERT_TRUE(Shot(dialog).save(path, "PNG")) << path.toStdString();
        dialog.hide();
    }
}

} // namespace
