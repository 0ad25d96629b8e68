#include "shell/SkinAccessible.h"

#include "shell/ImageTrackbar.h"
#include "shell/ScrollLabel.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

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

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return Slider().value(); }
    void setCurrentValue(const QVariant& value) override { Slider().MoveTo(value.toInt()); }
    QVariant maximumValue() const override { return Slider().maximum(); }
    QVariant minimumValue() const override { return Slider().minimum(); }
    QVariant minimumStepSize() const override { return Slider().singleStep(); }

  private:
    CImageTrackbar& Slider() const { return *static_cast<CImageTrackbar*>(widget()); }
};

QAccessibleInterface* SkinAccessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("CScrollLabel"))
        return new LabelAccessible(static_cast<CScrollLabel*>(object));
    if (className == QLatin1String("CImageTrackbar"))
        return new TrackbarAccessible(static_cast<CImageTrackbar*>(object));
    return nullptr;
}

} // namespace

void InstallSkinAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(SkinAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void DrawKeyboardFocus(QPainter& painter, const QWidget& widget) {
    if (!widget.hasFocus())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(&widget);
    option.rect = widget.rect().adjusted(1, 1, -1, -1);
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
}
