// A text label over a background picture that scrolls its text like a
// marquee (one character every 150 ms) when the text is longer than the
// number of characters the label is taken to hold: twice its width divided
// by the width of "W" in the widget's default font (not the label's own
// font). While scrolling the text runs on after " ** " and is left-aligned.
// It reads as static text named by its text (SkinAccessible.h) and is no
// Tab stop. UI thread only.
#pragma once

#include "shell/ImageButton.h"

#include <QColor>
#include <QFont>
#include <QTimer>

class CScrollLabel : public CImageButton {
    Q_OBJECT
  public:
    enum class Alignment { kLeft, kCenter, kRight };

    explicit CScrollLabel(QWidget* parent);

    void SetText(const QString& text);
    const QString& Text() const { return text_; }
    // "CENTER" and "RIGHT" (exactly); anything else is left.
    void SetAlignment(const QString& alignment);
    Alignment GetAlignment() const { return alignment_; }
    void SetTextFont(const QFont& font);
    const QFont& TextFont() const { return font_; }
    void SetTextColor(const QColor& color);
    void SetBackgroundPicture(SkinPicture background);

    // Restarts the marquee from the first character when the text no longer
    // fits, and stops it when it does.
    void UpdateScrolling();

    bool IsScrolling() const { return scrolling_; }
    int ScrollPosition() const { return position_; }
    int VisibleCount() const { return visible_; }
    // The text as it is drawn now, and its alignment.
    QString ShownText() const;
    Alignment ShownAlignment() const;
    // One marquee step (what the timer does).
    void Tick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor color_ = Qt::black;
    SkinPicture background_;
    QFont font_;
    Alignment alignment_ = Alignment::kLeft;
    QTimer timer_;
    bool scrolling_ = false;
    int position_ = 0;
    int visible_ = 0;
};
