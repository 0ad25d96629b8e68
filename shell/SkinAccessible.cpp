/*
 * Supplies Qt's accessibility interfaces for the skin's controls and windows, and draws their
 * focus frame. Once InstallSkinAccessibility has registered the factory, Qt passes it an object's
 * class names and it picks the adapter. The adapters keep no state of their own: each asks its
 * widget at the moment of the call, so what a reader hears follows the control without any
 * updating. Actions from a reader go back into the widget as a click, a move or an opened list.
 */
#include "shell/SkinAccessible.h"

#include "shell/ImageTrackbar.h"
#include "shell/ScrollLabel.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The role is fixed as static text, although the label derives from a button class.
class LabelAccessible final : public QAccessibleWidget {
  public:
    explicit LabelAccessible(CScrollLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const auto* label = static_cast<const CScrollLabel*>(widget());
        return label->accessibleName().isEmpty() ? label->Text() : label->accessibleName();
    }
};

class TrackbarAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit TrackbarAccessible(CImageTrackbar* trackbar)
        : QAccessibleWidget(trackbar, QAccessible::Slider) {}

    // Without this a reader would find no value: Qt reaches the second base class only through
    // this call, and the cast to that base gives the pointer the right address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return Slider().value(); }
    // Goes through MoveTo rather than setting the value directly, so that a trackbar which reports
    // its moves (CSkinTrackbar) tells its owner about this one too.
    void setCurrentValue(const QVariant& value) override { Slider().MoveTo(value.toInt()); }
    QVariant maximumValue() const override { return Slider().maximum(); }
    QVariant minimumValue() const override { return Slider().minimum(); }
    QVariant minimumStepSize() const override { return Slider().singleStep(); }

  private:
    CImageTrackbar& Slider() const { return *static_cast<CImageTrackbar*>(widget()); }
};

// The property that marks a button as a page tab.
constexpr const char* kPageTab = "hbPageTab";

class ButtonAccessible final : public QAccessibleWidget {
  public:
    explicit ButtonAccessible(CImageButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    // The page mark is tested first, since a tab may be checkable as well and would otherwise be
    // read as a check box. The property is looked up at each call, so a button may be marked
    // before or after its interface is made.
    QAccessible::Role role() const override {
        if (Button().property(kPageTab).toBool())
            return QAccessible::PageTab;
        return Button().isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button().isDown();
        // A tab reports its checked state as selected and not as checked, so that the state agrees
        // with the role.
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = Button().isChecked();
        } else if (Button().isCheckable()) {
            state.checkable = true;
            state.checked = Button().isChecked();
        }
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // animateClick presses now and releases a moment later from the event loop. The click
            // handlers therefore run after this call has returned, and a modal dialog they open
            // does not hold up the reader's request.
            if (Button().isEnabled())
                Button().animateClick();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    // No shortcut is announced for any action.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    CImageButton& Button() const { return *static_cast<CImageButton*>(widget()); }
};

// A combo box named by its caption (its accessible name), its value the
// entry it shows; Qt's own names it by its value on Linux, so that the
// caption reaches a reader only through a label relation the skin has no
// place for.
class ComboAccessible final : public QAccessibleWidget {
  public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && !Combo().accessibleName().isEmpty())
            return Combo().accessibleName();
        // With no caption the name falls back to the shown entry, the same text as the value. An
        // index below 0 means that nothing is chosen, and the placeholder is what the box displays
        // then.
        if (t == QAccessible::Name || t == QAccessible::Value)
            return Combo().currentIndex() < 0 ? Combo().placeholderText() : Combo().currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Combo().view()->isVisible();
        return state;
    }
    // The list that drops down.
    int childCount() const override { return 1; }
    // Must agree with childCount and indexOfChild: the view is the one child, at index 0, and any
    // other index gives null.
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Combo().view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == Combo().view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            // Both actions toggle, so the same request opens a closed list and closes an open one.
            if (Combo().view()->isVisible())
                Combo().hidePopup();
            else
                Combo().showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    QComboBox& Combo() const { return *static_cast<QComboBox*>(widget()); }
};

// A skinned window leaves out of the tree the controls its skin gave no
// size: they can be neither seen nor reached. A reader goes through the
// others as Tab does: rows from the top, each from the left.
class SkinDialogAccessible final : public QAccessibleWidget {
  public:
    explicit SkinDialogAccessible(QWidget* dialog)
        : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    int childCount() const override { return static_cast<int>(Shown().size()); }
    // The list is built anew for each call, so an index is good only until a control is moved,
    // resized, added or removed. An index out of range gives null.
    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> shown = Shown();
        return index >= 0 && index < static_cast<int>(shown.size()) ? shown[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> shown = Shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == child)
                return static_cast<int>(i);
        return -1;
    }

  private:
    // The one source for childCount, child and indexOfChild, which must count and order the
    // controls alike. Children that are not widgets are left out too, and place relies on this
    // when it casts without a check.
    std::vector<QAccessibleInterface*> Shown() const {
        std::vector<QAccessibleInterface*> shown;
        for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            const QWidget* control =
                child ? qobject_cast<const QWidget*>(child->object()) : nullptr;
            if (control && !control->geometry().isEmpty())
                shown.push_back(child);
        }
        // Sorts by top, then left: controls with (top, left) of (40, 5), (10, 200) and (10, 20)
        // are read as (10, 20), (10, 200), (40, 5). Tops must be equal to share a row; a control
        // one pixel lower comes after the whole row.
        const auto place = [](const QAccessibleInterface* a) {
            const QRect r = static_cast<const QWidget*>(a->object())->geometry();
            return std::pair(r.top(), r.left());
        };
        // Stable, so that controls at the same place keep their child order from one call to the
        // next.
        std::stable_sort(shown.begin(), shown.end(),
                         [&](const QAccessibleInterface* a, const QAccessibleInterface* b) {
                             return place(a) < place(b);
                         });
        return shown;
    }
};

// Qt asks with the object's own class name first and then with those of its base classes. A
// CSkinLabel is thus answered at "CScrollLabel", before its base "CImageButton" could make it a
// button. Null means "not mine" and lets Qt go on looking; a returned interface belongs to Qt.
QAccessibleInterface* SkinAccessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("CScrollLabel"))
        return new LabelAccessible(static_cast<CScrollLabel*>(object));
    if (className == QLatin1String("CImageTrackbar"))
        return new TrackbarAccessible(static_cast<CImageTrackbar*>(object));
    if (className == QLatin1String("CImageButton"))
        return new ButtonAccessible(static_cast<CImageButton*>(object));
    if (className == QLatin1String("QComboBox"))
        return new ComboAccessible(static_cast<QComboBox*>(object));
    if (className == QLatin1String("CSkinDialog"))
        return new SkinDialogAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void InstallSkinAccessibility() {
    // A function's static is initialised once, so the factory is registered by the first call and
    // later calls pass over it.
    static const bool installed = [] {
        QAccessible::installFactory(SkinAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void MarkAsPageTab(QWidget& button) {
    button.setProperty(kPageTab, true);
}

void DrawKeyboardFocus(QPainter& painter, const QWidget& widget) {
    // Only once the keyboard has moved the focus in this window, as the
    // styles do: a click leaves no frame.
    if (!widget.hasFocus() || !widget.window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    // Two pixels of the skin palette's focus colour (SkinPalette.h), which
    // stands out from the skin at least 3:1; the style's own dotted frame
    // takes the skin's selection colour and all but vanishes.
    constexpr int kWidth = 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    const QColor colour = widget.palette().color(QPalette::BrightText);
    const QRect r = widget.rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), kWidth), colour);
    // bottom() is the last row inside the rectangle, hence the + 1: at a height of 30 it is 29,
    // and the bar starts at 28 and covers rows 28 and 29. The right bar is worked out the same
    // way.
    painter.fillRect(QRect(r.left(), r.bottom() + 1 - kWidth, r.width(), kWidth), colour);
    painter.fillRect(QRect(r.left(), r.top(), kWidth, r.height()), colour);
    painter.fillRect(QRect(r.right() + 1 - kWidth, r.top(), kWidth, r.height()), colour);
    painter.restore();
}
