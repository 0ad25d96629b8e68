// The dial pad: skin buttons, keypad tones and DTMF, dialling with the
// skin's prefix rules, hang-up, the redial and skin pop-ups, the trackbars.
#include "dialer/main/DialerLogic.h"
#include "dialer/ports/DialerTimers.h"

#include "platform/SupportLog.h"
#include "platform/gui/TextConversion.h"
#include "shell/UserProfile.h"

using platform::WideToNarrow;

namespace {

// WAVE resource of a keypad key's tone; 0 for anything else.
int ToneResource(int ch) {
    // The digits 1 to 9 have consecutive resources, so '1' gives 143 and '9' gives 143 + 8 = 151.
    // The other keys do not continue that run and need their own cases.
    if (ch >= '1' && ch <= '9')
        return 143 + (ch - '1');
    switch (ch) {
    case '0':
        return 155;
    case '#':
        return 152;
    case '*':
        return 167;
    default:
        return 0;
    }
}

// The decimal value a text starts with (blanks first, an optional sign),
// 0 when it starts with no digit.
std::uint32_t LeadingNumber(const QString& text) {
    const QString t = text.trimmed();
    qsizetype end = (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) ? 1 : 0;
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
        ++end;
    // toLong() gives 0 for an empty text or a lone sign. "12px" is cut to "12" and gives 12; "-1"
    // wraps to 4294967295 in the unsigned result.
    return static_cast<std::uint32_t>(t.left(end).toLong());
}

// Ids 1 to 9 are their own digits; 10, 11 and 12 follow in the order *, 0, #, so the key 0 has id
// 11.
QString KeyText(int id) {
    switch (id) {
    case 10:
        return QStringLiteral("*");
    case 11:
        return QStringLiteral("0");
    case 12:
        return QStringLiteral("#");
    default:
        return QString::number(id);
    }
}

} // namespace

// Handles a button by its id, and also the ids that OnSkinMenuCommand, OnOK and OnCancel pass in.
// Those callers give 0, 0 for x and y, which matter only to the pop-ups of ids 33 to 35. An
// unknown id does nothing but repaint the number field.
void CDialerLogic::OnSkinButton(int id, int x, int y) {
    const bool idleAndStarted = Idle() && engineStarted_;
    if (id >= 1 && id <= 12) {
        OnDialKey(KeyText(id), 1);
    } else if (id >= 23 && id <= 32) {
        // Ids count from 1 and tooltips_ from 0, so id 23 reads tooltips_[22]. A skin with fewer
        // buttons gives an empty title instead of a read past the end.
        const auto index = static_cast<std::size_t>(id - 1);
        p_.popups->ShowBrowserPopup(index < tooltips_.size() ? tooltips_[index] : QString(), 500,
                                    400, id);
    } else if (id >= 33 && id <= 35) {
        p_.window->ShowPopup(skinPopups_[static_cast<std::size_t>(id - 33)].items, x, y);
    } else {
        switch (id) {
        case 13:
            Notify("IDS_NOTIFICATION_ALERADY_RUNNING");
            p_.window->HideWindow();
            break;
        case 14:
            if (Idle())
                p_.window->PostClose();
            break;
        case 15:
            p_.engine->SetLevel(9, 0);
            p_.window->SetTrackbarPos(QStringLiteral("TRACKBAR_MIC"), 0);
            break;
        case 16:
            p_.engine->SetLevel(8, 0);
            p_.window->SetTrackbarPos(QStringLiteral("TRACKBAR_SP"), 0);
            break;
        case 17:
            if (idleAndStarted)
                OpenSettings();
            break;
        case 18:
            if (idleAndStarted)
                OpenLogin();
            break;
        case 19:
            if (redialPopupExists_) {
                // Each entry's command is ID_REDIAL_FIRST plus its index, which OnCommand
                // subtracts again to find the number. The menu opens at the lower left corner of
                // the number field, as OnSkinPhoneNumber stored it.
                std::vector<PopupEntry> entries;
                for (std::size_t i = 0; i < redialPopup_.size(); ++i)
                    entries.push_back(
                        {ID_REDIAL_FIRST + static_cast<unsigned>(i), redialPopup_[i]});
                p_.window->ShowPopup(entries, numberLeft_, numberBottom_);
            }
            break;
        case 20:
            Dial();
            break;
        case 21:
            p_.window->SetNumberText(QString());
            break;
        case 22:
            HangUpButton();
            break;
        case 36:
            TestCall();
            break;
        case 37:
            p_.window->ShowAbout();
            break;
        case 38:
            if (idleAndStarted)
                p_.callLog->RunCallLog(profile_);
            break;
        default:
            break;
        }
    }
    p_.window->RepaintNumberField();
}

void CDialerLogic::OnDialKey(const QString& key, int enabled) {
    if (!enabled || key.isEmpty())
        return;
    if (callActive_)
        p_.engine->SendDtmf(WideToNarrow(key.left(1)));
    else
        p_.window->TypeIntoNumberField(key[0]);
}

// Gets a character typed in the number field, through WM_DIAL_KEY, and leaves the text alone. In a
// call it sends DTMF; otherwise it plays the key's tone, unless the device index is -1.
void CDialerLogic::OnNumberKey(int character) {
    // The field also posts backspace; only keypad characters sound or dial.
    const int tone = ToneResource(character);
    if (tone == 0)
        return;
    if (callActive_)
        p_.engine->SendDtmf(std::string(1, static_cast<char>(character)));
    else if (p_.sound->DeviceIndex() != -1)
        p_.sound->PlayTone(tone);
}

void CDialerLogic::OnOK() {
    if (Idle())
        OnSkinButton(20, 0, 0);
}

void CDialerLogic::OnCancel() {
    OnSkinButton(22, 0, 0);
}

void CDialerLogic::Dial() {
    if (!Idle() || !engineStarted_)
        return;
    dialText_ = p_.window->NumberText();
    if (dialText_.isEmpty())
        return;
    // Set before the engine is asked, because HangUpButton does nothing without it: a call that is
    // refused or not answered could otherwise not be ended.
    callActive_ = true;
    p_.window->SetLabelText(QStringLiteral("RATE_DESC"), QString());
    p_.window->SetLabelText(QStringLiteral("DESTINATION_DESC"), QString());
    record_.Renew(dialText_, 1, p_.clock->Now());
    p_.window->SetLabelText(QStringLiteral("CALL_TIMER"), profile_.billingMode == 1
                                                              ? QStringLiteral("00:00:00")
                                                              : Label("TIMER_CALCUKTE_MESS"));
    PlaceDialText();
}

void CDialerLogic::TestCall() {
    if (!Idle() || !engineStarted_)
        return;
    p_.window->SetNumberText(testNumber_);
    dialText_ = p_.window->NumberText();
    if (dialText_.isEmpty())
        return;
    callActive_ = true;
    // The test call's clock and call-log line are its own, never the
    // previous call's.
    record_.Renew(dialText_, 1, p_.clock->Now());
    p_.window->SetLabelText(QStringLiteral("CALL_TIMER"), QStringLiteral("00:00:00"));
    PlaceDialText();
}

// Applies the prefix rules to a copy: dialText_ keeps the number as entered, which is what
// AddToRedialMenu stores. The removal comes first and takes off one prefix at most. With "00" to
// remove and "9" to add, "004420" becomes "4420" and then "94420".
void CDialerLogic::PlaceDialText() {
    QString number = dialText_;
    if (!prefixToRemove_.isEmpty() && number.startsWith(prefixToRemove_, Qt::CaseSensitive))
        number.remove(0, prefixToRemove_.size());
    if (!prefixToAdd_.isEmpty())
        number.prepend(prefixToAdd_);
    platform::SupportLog("call started: outgoing");
    // A refusal (no credentials yet) posts nothing; the hang-up clears the flag.
    p_.engine->PlaceCall(WideToNarrow(number), profile_.rtpPortLow, profile_.codec);
}

void CDialerLogic::HangUpButton() {
    if (!callActive_)
        return;
    // connected_ must be read before it is cleared below: only a call that was connected arms the
    // post-call balance timer, and postCallBalance_ keeps a timer already armed from being set
    // again.
    if (connected_ && !postCallBalance_) {
        p_.timers->Set(TIMER_POST_CALL_BALANCE, kPostCallBalanceMs);
        postCallBalance_ = true;
    }
    connected_ = false;
    callActive_ = false;
    p_.engine->HangUp();
    p_.meter->WriteCallLog();
    if (!record_.rateApplied)
        p_.window->SetLabelText(QStringLiteral("CALL_TIMER"), QStringLiteral("00:00:00"));
}

// RunSettings returns only when the window is done, so settingsOpen_ turns away a request that
// arrives meanwhile. Result 2 makes the voice again with the device the profile then holds.
void CDialerLogic::OpenSettings() {
    if (settingsOpen_)
        return;
    settingsOpen_ = true;
    p_.engine->DestroyVoice();
    const int result = p_.settings->RunSettings(profile_, 0);
    settingsOpen_ = false;
    if (result == 1) {
        p_.sound->SetDevice(profile_.audioDeviceIndex);
        StartPhone();
    } else if (result == 2) {
        p_.engine->RecreateVoice(WideToNarrow(profile_.audioDeviceName), profile_.audioDeviceIndex);
    }
}

void CDialerLogic::OpenLogin() {
    if (loginOpen_)
        return;
    if (profile_.showLoginOnly)
        p_.window->HideWindow();
    loginOpen_ = true;
    // SendLogin runs only on result 1, after the main window is back and loginOpen_ is cleared.
    const int result = p_.login->RunLogin(profile_, 1);
    if (profile_.showLoginOnly)
        p_.window->ShowWindow();
    loginOpen_ = false;
    if (result == 1)
        p_.provisioning->SendLogin();
}

// Undoes the numbering of the menus: each has its own block of kMaxMenuItems commands, and the
// offset in the block is the item's position. ID_REDIAL_FIRST + 2 is the third redial number. Skin
// menus are passed on counted from 1, as OnSkinMenuCommand expects.
void CDialerLogic::OnCommand(unsigned command) {
    if (command >= ID_REDIAL_FIRST && command < ID_REDIAL_FIRST + kMaxMenuItems) {
        OnRedialItem(static_cast<int>(command - ID_REDIAL_FIRST));
        return;
    }
    for (int menu = 0; menu < 3; ++menu) {
        const unsigned first = ID_SKIN_MENU_FIRST[menu];
        if (command >= first && command < first + kMaxMenuItems)
            OnSkinMenuCommand(menu + 1, static_cast<int>(command - first));
    }
}

void CDialerLogic::OnRedialItem(int position) {
    if (!redialPopupExists_ || position < 0 ||
        static_cast<std::size_t>(position) >= redialPopup_.size())
        return;
    p_.window->SetNumberText(redialPopup_[static_cast<std::size_t>(position)].left(256));
}

void CDialerLogic::LoadRedialList(const QStringList& numbers) {
    redialList_ = numbers;
    redialPopup_.assign(numbers.begin(), numbers.end());
}

void CDialerLogic::AddToRedialMenu() {
    // Only a number this window dialled: at the answer of an incoming call
    // the dial text is the last outgoing call's.
    if (record_.direction != 1)
        return;
    const QString& number = dialText_;
    if (number.isEmpty() || number == testNumber_ || !redialPopupExists_)
        return;
    for (const QString& item : redialPopup_)
        if (item == number)
            return;
    // Below the limit the popup grows by one empty slot; at the limit the last number is
    // overwritten. The shift runs from the end so that no item is lost before it has moved: A, B
    // with C added goes through A, A, B to C, A, B.
    if (redialPopup_.size() < kMaxMenuItems)
        redialPopup_.emplace_back();
    for (std::size_t i = redialPopup_.size() - 1; i >= 1; --i)
        redialPopup_[i] = redialPopup_[i - 1];
    redialPopup_[0] = number;
    if (redialList_.size() >= kMaxMenuItems)
        redialList_.removeFirst();
    redialList_.append(number);
}

void CDialerLogic::OnSkinMenuItem(int menu, int position, const QString& labelKey,
                                  const QString& type, const QString& urlId) {
    if (menu < 1 || menu > 3 || position < 0 || position >= kMaxMenuItems)
        return;
    // The items feed the pop-up and the entries say what a choice does. Both grow by one for each
    // accepted item, separators included, because OnSkinMenuCommand uses the position as an index
    // into the entries.
    SkinPopup& popup = skinPopups_[static_cast<std::size_t>(menu - 1)];
    if (labelKey == QLatin1String("-")) {
        popup.items.push_back({});
        popup.entries.emplace_back();
        return;
    }
    const QString title = p_.window->GetLabel(labelKey);
    popup.items.push_back({ID_SKIN_MENU_FIRST[menu - 1] + static_cast<unsigned>(position), {}});
    // The title goes to the item at this position, which is the one just added as long as the skin
    // numbers its items from 0 without gaps.
    if (static_cast<std::size_t>(position) < popup.items.size())
        popup.items[static_cast<std::size_t>(position)].text = title;
    popup.entries.emplace_back(CSkinMenuItem(static_cast<int>(LeadingNumber(type)),
                                             static_cast<int>(LeadingNumber(urlId)), title));
}

void CDialerLogic::OnSkinMenuCommand(int menu, int position) {
    if (menu < 1 || menu > 3 || position < 0)
        return;
    const SkinPopup& popup = skinPopups_[static_cast<std::size_t>(menu - 1)];
    if (static_cast<std::size_t>(position) >= popup.entries.size())
        return;
    const std::optional<CSkinMenuItem>& entry = popup.entries[static_cast<std::size_t>(position)];
    if (!entry)
        return;
    if (entry->type == CSkinMenuItem::kWebPopup) {
        p_.popups->ShowBrowserPopup(entry->title, 0, 0, entry->urlId);
        return;
    }
    // Other types stand for a button and run its code; 0 means that the type has none.
    if (const int button = CSkinMenuItem::ButtonForType(entry->type))
        OnSkinButton(button, 0, 0);
}

void CDialerLogic::OnVolumeChanged(int kind, int level) {
    p_.window->FocusNumberField();
    p_.engine->SetLevel(kind, level);
}

void CDialerLogic::OnAfterLabelClick() {
    p_.window->FocusNumberField();
}

void CDialerLogic::OnSkinPhoneNumber(int n, const QString& f6, int left, int top, int right,
                                     int bottom, const QString& f12) {
    // Only number 1 places the field. The skin gives edges, so a field from 20 to 170 becomes 150
    // wide.
    if (n != 1)
        return;
    p_.window->PlaceNumberField(left, top, right - left, bottom - top, LeadingNumber(f6),
                                LeadingNumber(f12));
    numberLeft_ = left;
    numberBottom_ = bottom;
}
