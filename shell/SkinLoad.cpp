// LoadSkin: reads a dialog's skin description in its fixed order, loads the
// state pictures, sizes and shapes the window, builds the skin controls and
// hands every entry the base does not understand to a hook.
#include "shell/SkinControls.h"
#include "shell/SkinDialog.h"
#include "shell/SkinFields.h"
#include "shell/SkinIni.h"
#include "shell/SkinPalette.h"
#include "shell/SkinPaths.h"
#include "shell/SkinPicture.h"

#include <algorithm>

namespace {

// A face name longer than this is cut, as the font description holds no more.
constexpr int kMaxFaceName = 31;
// No skin control is larger than a screen; a larger rectangle is cut.
constexpr int kMaxControlExtent = 4096;

QRect ControlGeometry(const WinRect& r) {
    return QRect(r.left, r.top, std::clamp(r.Width(), 0, kMaxControlExtent),
                 std::clamp(r.Height(), 0, kMaxControlExtent));
}

// A control of no size can be neither seen nor clicked: Tab skips it too.
void PlaceControl(QWidget& control, const WinRect& rect) {
    control.setGeometry(ControlGeometry(rect));
    if (control.geometry().isEmpty())
        control.setFocusPolicy(Qt::NoFocus);
}

// The name a screen reader gives a control: its language text, else the
// skin's name for it.
QString AccessibleText(const QString& text, const QString& skinName) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? skinName : trimmed;
}

// The language has no keys for the two volume trackbars.
QString TrackbarText(const QString& skinName) {
    if (skinName == QLatin1String("TRACKBAR_MIC"))
        return QStringLiteral("Microphone volume");
    if (skinName == QLatin1String("TRACKBAR_SP"))
        return QStringLiteral("Speaker volume");
    return skinName;
}

std::optional<QColor> EntryColour(const QString& field) {
    if (field.trimmed().isEmpty())
        return std::nullopt;
    return ColorFromColorRef(static_cast<std::uint32_t>(SkinAtoi(field)));
}

} // namespace

QString CSkinDialog::PictureFile(const QString& name) const {
    // Relative to the folder of the description, then the other skin folders.
    QStringList folders{iniFolder_};
    folders << skinFolders_;
    return ResolveSkinFile(folders, name);
}

QString CSkinDialog::ThumbFile(const QString& name) const {
    // Relative to the folder of the skin file, then the other skin folders.
    QStringList folders{GetPathFolder(skinFile_)};
    folders << skinFolders_;
    return ResolveSkinFile(folders, name);
}

void CSkinDialog::ForEachEntry(const CSkinIni& ini, const QString& section,
                               const std::function<void(int, QString)>& build) {
    // N counts the section's keys whatever their names; only "1".."N" are read.
    QStringList keys;
    ini.GetKeys(section, keys);
    const int n = static_cast<int>(keys.size());
    for (int key = 1; key <= n; ++key) {
        QString entry = ini.GetValue(section, QString::number(key));
        if (!entry.isEmpty())
            build(key, entry);
    }
}

void CSkinDialog::LoadSkin() {
    ReleaseSkinControls();
    controlField_.reset();
    controlText_.reset();
    const QString iniPath = ResolveSkinFile(skinFolders_, skinIni_);
    iniFolder_ = GetPathFolder(iniPath);
    const CSkinIni ini(iniPath);
    const QString screenSection = QStringLiteral("Screen");
    const QString main = ini.GetValue(screenSection, QStringLiteral("Main"));
    const QString maskName = ini.GetValue(screenSection, QStringLiteral("Mask"), main);
    const QString overName = ini.GetValue(screenSection, QStringLiteral("Over"), main);
    const QString downName = ini.GetValue(screenSection, QStringLiteral("Down"), main);
    const QString disabledName = ini.GetValue(screenSection, QStringLiteral("Disabled"), main);

    // The window takes the size of the mask picture; a mask that does not
    // load leaves the size as it is. Either way the size is now fixed, so
    // that showing the window does not grow it around its controls.
    QSize size = this->size();
    QImage mask;
    LoadPictureFile(PictureFile(main), screen_, size);
    size = this->size();
    LoadPictureFile(PictureFile(maskName), mask, size);
    resize(size);
    raise();
    QSize unused;
    LoadPictureFile(PictureFile(overName), over_, unused);
    LoadPictureFile(PictureFile(downName), down_, unused);
    LoadPictureFile(PictureFile(disabledName), disabled_, unused);
    ApplyWindowShape(mask);

    ReadBrowseInfo(ini);
    ReadAppNames(ini);
    ReadButtonInfo(ini);
    ReadTextInfo(ini);
    ReadTrackbarInfo(ini);
    ReadProgressInfo(ini);
    ReadPhoneNumberInfo(ini);
    ReadControlsInfo(ini);
    ReadAgentInfo(ini);
    ReadPrefixInfo(ini);
    ReadIpAddressInfo(ini);
    for (int menu = 1; menu <= 3; ++menu)
        ReadMenuInfo(ini, menu);
    ReadCheckboxInfo(ini);
    setPalette(SkinPalette(SkinColoursOf(screen_, controlField_, controlText_)));
    OrderTabStops();
    update();
}

void CSkinDialog::OrderTabStops() {
    // Reading order: rows from the top, each from the left. Only controls
    // that Tab reaches: Qt ignores an order step with one that it does not,
    // which would leave the controls before it at the chain's end.
    std::vector<QWidget*> controls;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && (child->focusPolicy() & Qt::TabFocus) != 0)
            controls.push_back(child);
    std::stable_sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ra = a->geometry(), rb = b->geometry();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    for (std::size_t i = 1; i < controls.size(); ++i)
        setTabOrder(controls[i - 1], controls[i]);
}

void CSkinDialog::NoteControlColours(const QString& field, const QString& text) {
    if (controlField_ || controlText_)
        return;
    controlField_ = EntryColour(field);
    controlText_ = EntryColour(text);
}

void CSkinDialog::ReadBrowseInfo(const CSkinIni& ini) {
    const QString s = QStringLiteral("BROWSEINFO");
    url = ini.GetValue(s, QStringLiteral("url"));
    xml_url = ini.GetValue(s, QStringLiteral("xml_url"));
    balance_url = ini.GetValue(s, QStringLiteral("balance_url"));
    UrlID = ini.GetValue(s, QStringLiteral("UrlID"));
    DialerID = ini.GetValue(s, QStringLiteral("DialerID"));
    rate_url = ini.GetValue(s, QStringLiteral("rate_url"));
}

void CSkinDialog::ReadAppNames(const CSkinIni& ini) {
    const QString s = QStringLiteral("APPNAMES");
    QStringList keys;
    ini.GetKeys(s, keys);
    const int n = std::min(3, static_cast<int>(keys.size()));
    for (int key = 1; key <= n; ++key)
        appNames[key - 1] = ini.GetValue(s, QString::number(key));
}

void CSkinDialog::ReadButtonInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("BUTTONINFO"), [this](int, QString entry) {
        const QString name = TakeField(entry);
        const WinRect rect = ParseRect(entry);
        const QString tooltipKey = TakeField(entry);
        const QString toggle = TakeField(entry);
        auto button =
            std::make_unique<CSkinButton>(this, this, static_cast<int>(buttons_.size()), name);
        PlaceControl(*button, rect);
        button->SetImages(rect, screen_, over_, down_, disabled_);
        const QString text = GetLabel(tooltipKey);
        button->SetTooltipText(text, true);
        button->setAccessibleName(AccessibleText(text, name));
        button->SetToggle(FlagIs(toggle, 'T'));
        button->show();
        buttons_.push_back(std::move(button));
    });
}

void CSkinDialog::ReadTextInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("TEXTINFO"), [this](int key, QString entry) {
        const QString name = TakeField(entry);
        const QString face = TakeField(entry).left(kMaxFaceName);
        const QString bold = TakeField(entry);
        const QString italic = TakeField(entry);
        const QString alignment = TakeField(entry);
        const int height = SkinAtoi(TakeField(entry));
        const std::uint32_t color = static_cast<std::uint32_t>(SkinAtoi(TakeField(entry)));
        const WinRect rect = ParseRect(entry);
        const QString text = TakeField(entry);
        const QString textKey = TakeField(entry);
        auto label =
            std::make_unique<CSkinLabel>(this, this, static_cast<int>(labels_list_.size()), name);
        label->setGeometry(ControlGeometry(rect));
        label->SetBackground(rect, screen_);
        label->SetAlignment(alignment);
        label->SetTextColor(ColorFromColorRef(color));
        // Italic follows a leading "F" ("FALSE" included): skins are tuned to it.
        label->SetTextFont(
            FontFromLogicalHeight(face, height, FlagIs(bold, 'T'), FlagIs(italic, 'F')));
        label->SetText(text);
        label->show();
        labels_list_.push_back(std::move(label));
        OnSkinText(key, name, textKey);
    });
}

void CSkinDialog::ReadTrackbarInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("TRACKBARINFO"), [this](int, QString entry) {
        const QString name = TakeField(entry);
        const QString thumb = TakeField(entry);
        const QString thumbPressed = TakeField(entry);
        const WinRect rect = ParseRect(entry);
        const QString orientation = TakeField(entry);
        const int pos = SkinAtoi(TakeField(entry));
        TakeField(entry); // read and not used
        auto trackbar =
            std::make_unique<CSkinTrackbar>(this, this, static_cast<int>(trackbars_.size()), name);
        PlaceControl(*trackbar, rect);
        trackbar->setAccessibleName(TrackbarText(name));
        trackbar->SetImages(rect, screen_, ThumbFile(thumb), ThumbFile(thumbPressed));
        // "H" means horizontal here (for progress bars it means vertical).
        trackbar->setOrientation(FlagIs(orientation, 'H') ? Qt::Horizontal : Qt::Vertical);
        trackbar->SetPos(pos);
        trackbar->show();
        trackbars_.push_back(std::move(trackbar));
    });
}

void CSkinDialog::ReadProgressInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("PROGRESSINFO"), [this](int, QString entry) {
        const QString name = TakeField(entry);
        const QString tooltip = TakeField(entry);
        const WinRect rect = ParseRect(entry);
        const QString direction = TakeField(entry);
        auto bar =
            std::make_unique<CSkinProgress>(this, this, static_cast<int>(progress_.size()), name);
        PlaceControl(*bar, rect);
        bar->SetImages(rect.left, rect.top, rect.right, rect.bottom, screen_, down_);
        bar->SetTooltipText(tooltip, true);
        bar->setAccessibleName(AccessibleText(tooltip, name));
        // "H": the bar runs along its height.
        bar->SetVertical(FlagIs(direction, 'H'));
        bar->show();
        progress_.push_back(std::move(bar));
    });
}

void CSkinDialog::ReadPhoneNumberInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("PHONENUMBERINFO"), [this](int key, QString entry) {
        TakeField(entry);
        const QString f2 = TakeField(entry), f3 = TakeField(entry), f4 = TakeField(entry),
                      f5 = TakeField(entry), f6 = TakeField(entry);
        const WinRect rect = ParseRect(entry);
        const QString f11 = TakeField(entry), f12 = TakeField(entry);
        NoteControlColours(f6, f12);
        OnSkinPhoneNumber(key, f2, f3, f4, f5, f6, rect, f11, f12);
    });
}

void CSkinDialog::ReadControlsInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("CONTROLSINFO"), [this](int key, QString entry) {
        TakeField(entry);
        const QString f2 = TakeField(entry), f3 = TakeField(entry), f4 = TakeField(entry),
                      f5 = TakeField(entry), f6 = TakeField(entry), f7 = TakeField(entry);
        const WinRect rect = ParseRect(entry);
        const QString f12 = TakeField(entry), f13 = TakeField(entry);
        NoteControlColours(f7, f13);
        // Fields 6 and 5 reach the hook in that order.
        OnSkinControl(key, f2, f3, f4, f6, f5, f7, rect, f12, f13);
    });
}

void CSkinDialog::ReadAgentInfo(const CSkinIni& ini) {
    agentid = ini.GetValue(QStringLiteral("AGENTINFO"), QStringLiteral("agentid"));
}

void CSkinDialog::ReadPrefixInfo(const CSkinIni& ini) {
    PrefixToAdd = ini.GetValue(QStringLiteral("PREFIXINFO"), QStringLiteral("PrefixToAdd"));
    PrefixToRemove = ini.GetValue(QStringLiteral("PREFIXINFO"), QStringLiteral("PrefixToRemove"));
}

void CSkinDialog::ReadIpAddressInfo(const CSkinIni& ini) {
    // Appended to what is there: a second LoadSkin adds the addresses again.
    const QString value = ini.GetValue(QStringLiteral("IPADDRESSINFO"), QStringLiteral("IpVector"));
    for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        IpVector.append(piece);
}

void CSkinDialog::ReadMenuInfo(const CSkinIni& ini, int menu) {
    ForEachEntry(ini, QStringLiteral("MENUINFO%1").arg(menu), [this, menu](int key, QString entry) {
        TakeField(entry);
        const QString f2 = TakeField(entry), f3 = TakeField(entry), f4 = TakeField(entry);
        OnSkinMenuItem(menu, key - 1, f2, f3, f4);
    });
}

void CSkinDialog::ReadCheckboxInfo(const CSkinIni& ini) {
    ForEachEntry(ini, QStringLiteral("CHECKBOXINFO"), [this](int key, QString entry) {
        const QString f1 = TakeField(entry), f2 = TakeField(entry);
        const WinRect rect = ParseRect(entry);
        const QString f7 = TakeField(entry);
        OnSkinCheckBox(key - 1, f1, f2, rect, f7);
    });
}
