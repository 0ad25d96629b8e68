// The default skin the build makes: unpacked and loaded with the program's
// own unpacker and skin loader, every window finds the buttons (by id),
// labels, trackbars, fields, controls and check box its window code uses;
// every picture loads at the window's size and every control lies inside
// the window's shape; the language file has a text for every label key; and
// the sounds, icons and ring list the program loads are in place.
#include "shell/AppFolders.h"
#include "shell/SkinControls.h"
#include "shell/SkinFields.h"
#include "shell/SkinIni.h"
#include "shell/SkinPicture.h"
#include "tests/common/QtTestApp.h"
#include "tests/shell/DefaultSkin.h"
#include "tests/shell/SkinFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace skintest;

namespace {

// Records what the description hands to the window hooks.
class ProbeDialog : public CSkinDialog {
  public:
    std::map<int, std::pair<QString, QString>> texts; // entry -> name, key
    // Keyed by entry number, so the load test can compare the numbers with the expected sets and
    // name the entry that fails.
    std::map<int, WinRect> fields, controls;
    // Colours are kept as one "background/text" string, which the load test splits again.
    std::map<int, QString> fieldColors, controlColors, controlCaptions;
    std::vector<std::pair<QString, WinRect>> checkBoxes;
    std::vector<std::pair<QString, QString>> menuItems; // label key, type
    // Ids in the order the buttons fired, so a whole run of clicks can be compared at once.
    std::vector<int> clicked;
    std::vector<QString> boxes;

    void OnSkinText(int n, const QString& name, const QString& key) override {
        texts[n] = {name, key};
    }
    void OnSkinPhoneNumber(int n, const QString&, const QString&, const QString&, const QString&,
                           const QString& background, const WinRect& r, const QString&,
                           const QString& text) override {
        fields[n] = r;
        fieldColors[n] = background + "/" + text;
    }
    void OnSkinControl(int n, const QString&, const QString&, const QString&, const QString&,
                       const QString&, const QString& background, const WinRect& r,
                       const QString& caption, const QString& text) override {
        controls[n] = r;
        controlColors[n] = background + "/" + text;
        controlCaptions[n] = caption;
    }
    void OnSkinCheckBox(int, const QString&, const QString& show, const WinRect& r,
                        const QString&) override {
        checkBoxes.emplace_back(show, r);
    }
    void OnSkinMenuItem(int menu, int, const QString& key, const QString& type,
                        const QString&) override {
        // Items of any other menu are dropped, so the checks on menuItems cover menu 1 alone.
        if (menu == 1)
            menuItems.emplace_back(key, type);
    }
    void OnSkinButton(int id, int, int) override { clicked.push_back(id); }

  protected:
    // Keeps the text and shows nothing, so a skin that raises a box while loading makes the test
    // fail and does not leave it waiting.
    void ShowSkinMessage(const QString& text, const QString&, unsigned, const char*) override {
        boxes.push_back(text);
    }
};

// What one window's description has to provide. Fields, controls and trackbars must match exactly,
// while texts and labels may hold more than is listed here.
struct Expected {
    const char* ini;
    std::map<int, const char*> buttons;                       // id -> name; ids 1..N all present
    std::map<int, std::pair<const char*, const char*>> texts; // entry -> name, key ("" any)
    std::set<const char*> labels;                             // further labels by name
    std::set<const char*> trackbars;
    std::set<int> fields, controls;
    size_t checkBoxes;
};

// The dial pad names ids 23 and 32 but none between them. Its highest id, 38, still fixes the
// number of buttons, so entries 24 to 31 have to exist although their names are not compared.
const Expected kExpected[] = {
    {"skin.ini",
     {{1, "KEY_1"},         {2, "KEY_2"},     {3, "KEY_3"},      {4, "KEY_4"},   {5, "KEY_5"},
      {6, "KEY_6"},         {7, "KEY_7"},     {8, "KEY_8"},      {9, "KEY_9"},   {10, "KEY_STAR"},
      {11, "KEY_0"},        {12, "KEY_HASH"}, {13, "MINIMIZE"},  {14, "CLOSE"},  {15, "MIC_MUTE"},
      {16, "SPEAKER_MUTE"}, {17, "SETTINGS"}, {18, "LOGIN"},     {19, "REDIAL"}, {20, "CALL"},
      {21, "CLEAR"},        {22, "HANGUP"},   {23, "LINK1"},     {32, "LINK10"}, {33, "MENU1"},
      {34, "MENU2"},        {35, "MENU3"},    {36, "CALL_TEST"}, {37, "ABOUT"},  {38, "CALL_LOG"}},
     {},
     {"Call_STATUS", "CALL_TIMER", "USER_NAME", "USER_BALANCE", "RATE_DESC", "DESTINATION_DESC"},
     {"TRACKBAR_MIC", "TRACKBAR_SP"},
     {1},
     {},
     0},
    {"login_skin.ini",
     {{1, "LOGIN_OK"}, {2, "LOGIN_CANCEL"}, {3, "CLOSE"}},
     {{1, {"USERID_LABEL", "USERID_LABEL"}},
      {2, {"PIN_LABEL", "PIN_LABEL"}},
      {3, {"REMINDME_LABEL", "REMINDME_LABEL"}}},
     {},
     {},
     {1, 2},
     {},
     1},
    {"settings_skin.ini",
     {{1, "SETTINGS_OK"},
      {2, "SETTINGS_CANCEL"},
      {3, "TAB_AUDIO"},
      {4, "TAB_CODEC"},
      {5, "TAB_NETWORK"},
      {6, "TAB_RINGTONE"},
      {7, "CLOSE"}},
     {{1, {"RINGTOME_LABEL", ""}},
      {2, {"AUDIO_CARDS_LABEL", ""}},
      {3, {"VOID_SITES_LABEL", ""}},
      {4, {"SIP_PORT_LABEL", ""}},
      {5, {"LOCAL_PORT_LABEL", ""}},
      {6, {"VPN_PORT_LABEL", ""}},
      {7, {"VPN_CHECK", ""}},
      {8, {"CODEC_LABEL", ""}},
      {9, {"RTP_LOW_PORT_LABEL", ""}},
      {10, {"RTP_HIGN_PORT_LABEL", ""}},
      {11, {"RECORD_STATUS_LABEL", "RECORD_STATUS_LABEL1"}},
      {12, {"SP_STATUS_LABEL", "SP_TEST_STATUS_LABEL1"}}},
     {},
     {},
     {},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
     0},
    {"calllog_skin.ini",
     {{1, "CALLLOG_SAVE"}, {2, "CALLLOG_DELETE_ALL"}, {3, "CALLLOG_DELETE_ONE"}, {4, "CLOSE"}},
     {},
     {},
     {},
     {},
     {1},
     0},
    {"inbound_skin.ini",
     {{1, "ANSWER"}, {2, "DECLINE"}, {3, "CLOSE"}},
     {{4, {"CALL_MESSAGE_LABEL", "CALL_MESSAGE_LABEL"}},
      {5, {"NAME_LABEL", "NAME_LABEL"}},
      {6, {"ANI_LABEL", "ANI_LABEL"}},
      {7, {"ANSWER_MESSAGE_LABEL", "ANSWER_MESSAGE_LABEL"}}},
     {"ANI", "DISPLAYNAME", "DID"},
     {},
     {},
     {},
     0},
};

// Empty, negative or non-numeric text fails the conversion. The limit is the largest 24-bit value,
// so 16777215 passes and 16777216 does not.
bool IsColor(const QString& text) {
    bool ok = false;
    const uint v = text.toUInt(&ok);
    return ok && v <= 0xFFFFFF;
}

// Cutting the shape down to the rectangle has to give the whole rectangle back, so a control fails
// if even one of its pixels lies in a cut-away corner. An empty rectangle passes, since both sides
// are then empty regions.
bool Inside(const QRegion& shape, const WinRect& r) {
    const QRect q(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return shape.intersected(q) == QRegion(q);
}

// The test framework builds a new fixture for each test, so each one unpacks the package into a
// folder of its own and cannot disturb the others. Unpacking is done by the time SetUp runs.
class DefaultSkinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(skin_.Unpacked()) << "the build makes " << skin_.Package().toStdString();
    }
    DefaultSkin skin_;
};

TEST_F(DefaultSkinTest, PackageHoldsTheDescriptionsPicturesAndLanguageFile) {
    std::set<QString> names;
    // The folder part is stripped, so the descriptions can be looked up by bare file name.
    for (const shell::UnpackedFile& f : skin_.Members()) {
        EXPECT_TRUE(f.created) << f.path;
        names.insert(QFileInfo(QString::fromStdString(f.path)).fileName());
    }
    for (const char* ini : kSkinWindows)
        EXPECT_TRUE(names.count(ini)) << ini;
    EXPECT_TRUE(names.count("language.leg"));
    // The language file as the program reads it: a byte-order mark first.
    QFile leg(skin_.File("language.leg"));
    ASSERT_TRUE(leg.open(QIODevice::ReadOnly));
    const QByteArray bytes = leg.readAll();
    // Asking for a line end in front of the header means that another line comes first, so the
    // byte-order mark is not stuck to the section name.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\r\n[PARAMETERS]\r\n"));
}

TEST_F(DefaultSkinTest, LanguageFileHasATextForEveryLabelKey) {
    // Goes through the program's own list of keys and not through the file, so a key added to the
    // program without a text in the skin fails here.
    for (QStringView key : CLanguageLabels::LabelKeys())
        EXPECT_FALSE(skin_.Label(key.toString()).isEmpty()) << key.toString().toStdString();
}

// Each window is loaded with Prepare and OnInitDialog, then checked from two sides: the buttons,
// labels and trackbars the dialog exposes, and the entries the ProbeDialog hooks recorded on the
// way. SCOPED_TRACE names the window in any failure.
TEST_F(DefaultSkinTest, EveryWindowLoadsWithAllItsControls) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.ini);
        ProbeDialog dialog;
        skin_.Prepare(dialog, e.ini);
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_TRUE(dialog.boxes.empty()) << "the window shape failed";

        // Every picture loads at the size of the mask, which sizes the window.
        const CSkinIni ini(skin_.File(e.ini));
        QImage mask;
        QSize maskSize;
        // The description is read again here, apart from the dialog, so the pictures tested are
        // the ones it names. Without a mask there is no size to compare with, hence the assertion.
        ASSERT_TRUE(LoadPictureFile(skin_.File(ini.GetValue("Screen", "Mask")), mask, maskSize));
        EXPECT_EQ(dialog.size(), maskSize);
        for (const char* key : {"Main", "Over", "Down", "Disabled"}) {
            QImage picture;
            QSize size;
            EXPECT_TRUE(LoadPictureFile(skin_.File(ini.GetValue("Screen", key)), picture, size))
                << key;
            EXPECT_EQ(size, maskSize) << key;
        }
        // A shaped window: the corners are cut away, the middle stays.
        const QRegion shape = dialog.mask();
        EXPECT_FALSE(shape.contains(QPoint(0, 0)));
        // The last pixel is at width - 1, height - 1. A point at the full width and height would
        // lie outside any shape and prove nothing.
        EXPECT_FALSE(shape.contains(QPoint(maskSize.width() - 1, maskSize.height() - 1)));
        EXPECT_TRUE(shape.contains(QPoint(maskSize.width() / 2, maskSize.height() / 2)));

        // Buttons: id N is the N-th entry, so every id up to the last is filled.
        const auto& buttons = dialog.Buttons();
        // The map is ordered, so its last key is the highest id: 38 for the dial pad, 3 for login.
        // This has to stop the test on a mismatch, because buttons[id - 1] below would otherwise
        // read past the end.
        ASSERT_EQ(buttons.size(), static_cast<size_t>(e.buttons.rbegin()->first));
        for (const auto& [id, name] : e.buttons)
            EXPECT_EQ(buttons[id - 1]->Name(), QString(name)) << "button " << id;
        // The tooltip check comes before the zero-width test, so placeholders need a tooltip as
        // well; their position and pictures are not looked at.
        for (const auto& button : buttons) {
            EXPECT_FALSE(button->TooltipText().isEmpty()) << button->Name().toStdString();
            if (button->width() == 0)
                continue; // a placeholder that keeps an id free
            EXPECT_TRUE(Inside(shape, button->Rect())) << button->Name().toStdString();
            EXPECT_FALSE(button->NormalPicture().IsNull());
            EXPECT_FALSE(button->PressedPicture().IsNull());
        }

        std::set<QString> labels;
        for (const auto& label : dialog.Labels()) {
            labels.insert(label->Name());
            // A label gives its position and size, so the right and bottom edges are worked out
            // before Inside can test them.
            EXPECT_TRUE(Inside(shape, WinRect{label->x(), label->y(), label->x() + label->width(),
                                              label->y() + label->height()}))
                << label->Name().toStdString();
        }
        for (const char* name : e.labels)
            EXPECT_TRUE(labels.count(name)) << name;
        for (const auto& [n, nameKey] : e.texts) {
            // Asserted before the lookups below, because operator[] on a map would add an empty
            // pair for a missing entry.
            ASSERT_TRUE(dialog.texts.count(n)) << "text entry " << n;
            EXPECT_EQ(dialog.texts[n].first, QString(nameKey.first)) << "text entry " << n;
            // An empty key in the table stands for a key equal to the name: entry 7 of the
            // settings window, {"VPN_CHECK", ""}, has to carry the key VPN_CHECK.
            const QString key = *nameKey.second ? QString(nameKey.second) : QString(nameKey.first);
            EXPECT_EQ(dialog.texts[n].second, key) << "text entry " << n;
        }
        // Every language key a label names has a text.
        for (const auto& [n, nameKey] : dialog.texts) {
            if (!nameKey.second.isEmpty()) {
                EXPECT_FALSE(skin_.Label(nameKey.second).isEmpty()) << nameKey.second.toStdString();
            }
        }

        std::set<QString> trackbars;
        for (const auto& t : dialog.Trackbars())
            trackbars.insert(t->Name());
        // Comparing the counts as well makes an unexpected trackbar fail, not just a missing one.
        EXPECT_EQ(trackbars.size(), e.trackbars.size());
        for (const char* name : e.trackbars)
            EXPECT_TRUE(trackbars.count(name)) << name;

        std::set<int> fields, controls;
        for (const auto& [n, r] : dialog.fields) {
            fields.insert(n);
            EXPECT_TRUE(Inside(shape, r)) << "field " << n;
            // The hook puts the slash in itself, so there are two parts even when a colour is
            // empty, and colors[1] exists. An empty part then fails IsColor.
            const QStringList colors = dialog.fieldColors[n].split('/');
            EXPECT_TRUE(IsColor(colors[0]) && IsColor(colors[1])) << "field " << n;
        }
        for (const auto& [n, r] : dialog.controls) {
            controls.insert(n);
            EXPECT_TRUE(Inside(shape, r)) << "control " << n;
            const QStringList colors = dialog.controlColors[n].split('/');
            EXPECT_TRUE(IsColor(colors[0]) && IsColor(colors[1])) << "control " << n;
        }
        // Whole sets are compared, so one entry too many fails just as one too few does.
        EXPECT_EQ(fields, e.fields);
        EXPECT_EQ(controls, e.controls);
        ASSERT_EQ(dialog.checkBoxes.size(), e.checkBoxes);
        for (const auto& [show, r] : dialog.checkBoxes) {
            EXPECT_EQ(show, "TRUE");
            EXPECT_TRUE(Inside(shape, r));
        }
    }
}

TEST_F(DefaultSkinTest, ButtonsReportTheirIds) {
    // Released inside itself, each visible button raises its own id.
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.ini);
        ProbeDialog dialog;
        skin_.Prepare(dialog, e.ini);
        ASSERT_TRUE(dialog.OnInitDialog());
        std::vector<int> expected;
        for (size_t i = 0; i < dialog.Buttons().size(); ++i) {
            CSkinButton* b = dialog.Buttons()[i].get();
            // A button of no width cannot be clicked, but its place still counts. Skipping it
            // leaves a gap in the expected ids and does not shift the ones after it.
            if (b->width() == 0)
                continue;
            // The point is in the button's own coordinates, so press and release both land near
            // its top left corner wherever it stands in the window.
            Click(b, {2, 2}, {2, 2});
            expected.push_back(static_cast<int>(i) + 1);
        }
        EXPECT_EQ(dialog.clicked, expected);
    }
}

TEST_F(DefaultSkinTest, DialPadServiceSettingsAndMenu) {
    ProbeDialog dialog;
    skin_.Prepare(dialog, "skin.ini");
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_FALSE(dialog.DialerID.isEmpty());
    EXPECT_EQ(dialog.IpVector.size(), 6); // one fallback proxy per site
    ASSERT_FALSE(dialog.menuItems.empty());
    for (const auto& [key, type] : dialog.menuItems) {
        // Items whose key is "-" carry no language text, so they are passed over before both
        // checks.
        if (key == "-")
            continue;
        EXPECT_FALSE(skin_.Label(key).isEmpty()) << key.toStdString();
        EXPECT_TRUE(std::set<QString>({"1", "2", "7", "8", "9"}).count(type)) << type.toStdString();
    }
    // The trackbar thumbs, named relative to the skin folder.
    for (const char* thumb : {"thumb.bmp", "thumb_down.bmp"}) {
        QImage image;
        QSize size;
        EXPECT_TRUE(LoadPictureFile(skin_.File(thumb), image, size)) << thumb;
        // front() needs at least one trackbar; the load test asks for two in this window.
        EXPECT_EQ(size.height(), dialog.Trackbars().front()->height()) << thumb;
    }
}

// The sizes of a WAVE file's "data" chunk and its rate, or -1.
std::pair<int, int> WaveData(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray b = f.readAll();
    // Reads four bytes, lowest first, as RIFF files store numbers: 40 1F 00 00 gives 8000. Too few
    // bytes left gives -1, and a value with its top bit set comes out negative too.
    auto u32 = [&](qsizetype at) {
        return at + 4 <= b.size() ? int(quint8(b[at])) | int(quint8(b[at + 1])) << 8 |
                                        int(quint8(b[at + 2])) << 16 | int(quint8(b[at + 3])) << 24
                                  : -1;
    };
    // Bytes 4 to 7 hold the overall size, which is not used. The form type stands at 8, so the
    // first chunk begins at 12.
    if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return {-1, -1};
    int rate = -1;
    // Each chunk is a four-byte id, a four-byte size and the body. The walk ends when fewer than
    // eight bytes are left for a header.
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const int size = u32(at + 4);
        // A negative size would move the position backwards, so the walk stops here.
        if (size < 0)
            break;
        // The rate lies four bytes into the body, after the format tag and the channel count; with
        // the eight-byte header that makes at + 12.
        if (id == "fmt ")
            rate = u32(at + 12);
        // The rate is the one from a "fmt " chunk met earlier, or -1 if there was none. A data
        // size that runs past the end of the file is given as -1, so a cut-off sound fails the
        // comparison.
        if (id == "data")
            return {at + 8 + size <= b.size() ? size : -1, rate};
        // Chunk bodies are padded to an even length: a body of 5 bytes moves the position by 8 + 5
        // + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {-1, -1};
}

// Reads the program files straight from the build's output and not from the unpacked skin. For the
// numbered sounds both the data size and the rate have to match, so a shortened tone or one at
// another rate fails.
TEST_F(DefaultSkinTest, SoundsIconsAndRingList) {
    const QDir files(DefaultSkin::ProgramFiles());
    // The WAVE resources: twelve keypad tones and the ring.
    for (int id : {143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 155, 167})
        EXPECT_EQ(WaveData(files.filePath(QStringLiteral("res/%1.wav").arg(id))),
                  std::make_pair(1602, 8000))
            << id;
    EXPECT_EQ(WaveData(files.filePath("res/195.wav")), std::make_pair(189932, 11025));
    EXPECT_GT(WaveData(files.filePath("skins/sptest.wav")).first, 0);

    // Every line of the ring list ends in CR LF and names a sound in skins/.
    QFile list(files.filePath("skins/ringtones.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray text = list.readAll();
    ASSERT_TRUE(text.endsWith("\r\n"));
    // Only the final LF is cut off, so the split gives no empty last line and each line still ends
    // in its CR: "a.wav\r\nb.wav\r\n" becomes "a.wav\r" and "b.wav\r". The loop checks that CR and
    // removes it before using the name.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    EXPECT_GE(lines.size(), 1);
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(line.endsWith('\r')) << line.toStdString();
        EXPECT_GT(WaveData(files.filePath("skins/" + QString::fromUtf8(line.chopped(1)))).first, 0)
            << line.toStdString();
    }

    // An image is null when the file is missing and also when Qt cannot decode it, so the icons
    // need Qt's ICO reader as well as the files.
    for (const char* icon : {"skins/appicon.ico", "skins/mailicon.ico"})
        EXPECT_FALSE(QImage(files.filePath(icon)).isNull()) << icon;
    EXPECT_EQ(QImage(files.filePath("res/141.bmp")).size(), QSize(148, 120));
}

TEST_F(DefaultSkinTest, FirstStartCopyFromTheBuildFolderBringsTheSkin) {
    // A program run from the build folder (its executable one folder below
    // the build folder, as dialer/ and tests/ are) takes the generated files
    // as its installed program files and copies them into the user's folder.
    const std::string installed = InstalledProgramFiles();
    ASSERT_FALSE(installed.empty());
    // Canonical paths are compared because the two may spell the same folder differently, for
    // example through a link or "..".
    EXPECT_EQ(QFileInfo(QString::fromStdString(installed)).canonicalFilePath(),
              QFileInfo(DefaultSkin::ProgramFiles()).canonicalFilePath());
    // The target starts out empty, so a file found in it afterwards was brought by this copy.
    QTemporaryDir user;
    ASSERT_TRUE(CopyMissingFiles(installed, platform::WideToNarrow(user.path())));
    // A selection from both skins/ and res/, which shows that the copy goes down into each
    // subfolder.
    for (const char* file :
         {"skins/skin.sk", "skins/appicon.ico", "skins/mailicon.ico", "skins/ringtones.txt",
          "skins/sptest.wav", "res/143.wav", "res/195.wav", "res/141.bmp"})
        EXPECT_TRUE(QFileInfo::exists(QDir(user.path()).filePath(file))) << file;
}

} // namespace
