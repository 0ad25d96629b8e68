// CDialEdit: the one-line edit the skinned dialogs place over their skins.
// It paints in the skin's colours and, with its dial filter on (the main
// window's number field), takes only dialling characters: each accepted one
// is inserted when no call is active and, in both cases, posted to the
// owner as WM_DIAL_KEY (wparam 0, lparam the character), after the
// insertion. A rejected character beeps. Pasted or dropped text goes through
// the same filter one character at a time.
// UI thread only.
#pragma once

#include "platform/MessageTarget.h"

#include <QLineEdit>

#include <cstdint>

inline constexpr unsigned WM_DIAL_KEY = platform::WM_USER + 40;

// What the dial filter needs from the window that owns the field.
class IDialEditOwner {
  public:
    virtual ~IDialEditOwner() = default;
    virtual bool IsCallActive() const = 0;
    // Where WM_DIAL_KEY is posted; must outlive the edit.
    virtual platform::IMessageTarget& DialKeyTarget() = 0;
};

class CDialEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit CDialEdit(QWidget* parent = nullptr);

    // Not owned; may stay null while the filter is off.
    void SetOwnerWindow(IDialEditOwner* owner) { owner_ = owner; }
    void SetDialFilter(bool on);
    bool DialFilter() const { return filter_; }

    // Colours are Windows COLORREF values (0x00BBGGRR); they apply at once.
    void SetTextColor(std::uint32_t colorRef);
    void SetBackColor(std::uint32_t colorRef);

    // '0'-'9', '*', '#' and backspace (8).
    static bool IsDialChar(char16_t ch);

    struct Decision {
        bool insert = false; // handed to the edit (inserted, or backspace deletes)
        bool post = false;   // posted to the owner as WM_DIAL_KEY
        bool beep = false;
    };
    // The filter's rule for one character.
    static Decision Decide(bool filterOn, bool callActive, char16_t ch);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void TypeChar(char16_t ch, QKeyEvent* event);
    void PasteFiltered(const QString& text);

    IDialEditOwner* owner_ = nullptr;
    bool filter_ = false;
};
