/*
 * Turns mouse and keyboard events of the four skin controls into calls on their owner, each with
 * the control's index or name. A call to the owner may run a nested event loop in which the
 * control is destroyed. The handlers therefore either make that call last or hold a QPointer to
 * themselves and test it before they go on. Pictures are cut from the window-sized state pictures,
 * apart from the trackbar's thumbs, which come from files.
 */
#include "shell/SkinControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {

QPoint PointOf(const QMouseEvent* event) {
    return event->position().toPoint();
}

} // namespace

CSkinButton::CSkinButton(QWidget* parent, ISkinControlOwner* owner, int index, const QString& name)
    : CImageButton(parent), owner_(owner), index_(index), name_(name) {
    // Mouse, Space and a reader's press action all arrive as clicked, so the owner is called from
    // one place only.
    connect(this, &QAbstractButton::clicked, this, &CSkinButton::OnClicked);
}

void CSkinButton::SetImages(const WinRect& rect, const QImage& screen, const QImage& over,
                            const QImage& down, const QImage& disabled) {
    rect_ = rect;
    SetPictures(CopyBitmapSlice(screen, rect), CopyBitmapSlice(over, rect),
                CopyBitmapSlice(down, rect), CopyBitmapSlice(disabled, rect));
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    // The button's own release handling draws it up and then, for a left
    // release inside it, clicks it (OnClicked), so that it is no longer drawn
    // pressed while a hook runs (a hook may open a modal dialog).
    releasePoint_ = PointOf(event);
    // The click inside the base call may destroy the button. If it is still there, the point is
    // cleared here for a release that made no click; otherwise a later press of Space would report
    // that old mouse position.
    QPointer<CSkinButton> self(this);
    CImageButton::mouseReleaseEvent(event);
    if (self)
        releasePoint_.reset();
}

void CSkinButton::OnClicked() {
    // From the keyboard or a screen reader: the button's own corner.
    const QPoint point = releasePoint_.value_or(QPoint(0, height()));
    // Everything that touches the button comes before the owner's call, after which it may be
    // gone.
    releasePoint_.reset();
    ClearHover();
    owner_->OnSkinButtonUp(index_, point);
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
    QPointer<CSkinButton> self(this);
    owner_->OnSkinHover(name_, PointOf(event));
    if (self)
        CImageButton::mouseMoveEvent(event);
}

// Hands moves that the base class tracks to the owner's own mouse-move handling.
void CSkinButton::NotifyMouseMoved(QPoint point) {
    owner_->OnDialogMouseMove(point);
}

CSkinLabel::CSkinLabel(QWidget* parent, ISkinControlOwner* owner, int index, const QString& name)
    : CScrollLabel(parent), owner_(owner), index_(index), name_(name) {}

void CSkinLabel::SetBackground(const WinRect& rect, const QImage& screen) {
    SetBackgroundPicture(CopyBitmapSlice(screen, rect));
}

void CSkinLabel::mouseReleaseEvent(QMouseEvent* event) {
    QPointer<CSkinLabel> self(this);
    CScrollLabel::mouseReleaseEvent(event);
    // A label does not test where the button came up.
    if (self && event->button() == Qt::LeftButton)
        owner_->OnSkinLabelUp(index_);
}

void CSkinLabel::mouseMoveEvent(QMouseEvent* event) {
    // The base class does not see the move. Accepting it keeps it from the parent dialog, which
    // would report a second hover with an empty name.
    event->accept();
    owner_->OnSkinHover(name_, PointOf(event));
}

CSkinProgress::CSkinProgress(QWidget* parent, ISkinControlOwner* owner, int index,
                             const QString& name)
    : CImageBar(parent), owner_(owner), index_(index), name_(name) {
    // The bar's mouse handling is its own; only Space and a screen reader's
    // press action click it.
    connect(this, &QAbstractButton::clicked, this, [this] { owner_->OnSkinProgressUp(index_); });
}

void CSkinProgress::SetImages(int left, int top, int right, int bottom, const QImage& screen,
                              const QImage& down) {
    const WinRect rect{left, top, right, bottom};
    // Only the normal and the pressed picture are given; the other two states stay empty.
    SetPictures(CopyBitmapSlice(screen, rect), {}, CopyBitmapSlice(down, rect), {});
}

void CSkinProgress::mouseReleaseEvent(QMouseEvent* event) {
    CImageBar::mouseReleaseEvent(event);
    update();
    // A release outside the bar is no press. The owner's call is the last step, so no guard is
    // needed.
    if (event->button() == Qt::LeftButton && rect().contains(PointOf(event)))
        owner_->OnSkinProgressUp(index_);
}

void CSkinProgress::mouseMoveEvent(QMouseEvent* event) {
    QPointer<CSkinProgress> self(this);
    // The base handles the move first and may call out through NotifyMouseMoved, hence the guard
    // before the hover is reported.
    CImageBar::mouseMoveEvent(event);
    if (self)
        owner_->OnSkinHover(name_, PointOf(event));
}

void CSkinProgress::NotifyMouseMoved(QPoint point) {
    owner_->OnDialogMouseMove(point);
}

CSkinTrackbar::CSkinTrackbar(QWidget* parent, ISkinControlOwner* owner, int index,
                             const QString& name)
    : CImageTrackbar(parent), owner_(owner), index_(index), name_(name) {}

void CSkinTrackbar::SetImages(const WinRect& rect, const QImage& screen, const QString& thumbFile,
                              const QString& thumbPressedFile) {
    QImage thumb, thumbPressed;
    QSize unused;
    LoadPictureFile(thumbFile, thumb, unused);
    LoadPictureFile(thumbPressedFile, thumbPressed, unused);
    SetPictures(CopyBitmapSlice(screen, rect), SkinPicture::Whole(thumb),
                SkinPicture::Whole(thumbPressed));
    // New pictures end a drag in progress, so later moves count as hovering until the next press.
    dragging_ = false;
}

void CSkinTrackbar::mousePressEvent(QMouseEvent* event) {
    CImageTrackbar::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        dragging_ = true;
}

void CSkinTrackbar::mouseMoveEvent(QMouseEvent* event) {
    CImageTrackbar::mouseMoveEvent(event);
    // While dragged, each move reports the position; otherwise it is a plain hover.
    if (dragging_)
        owner_->OnSkinTrackbarIndex(index_, TB_THUMBPOSITION, GetPos());
    else
        owner_->OnSkinHover(name_, PointOf(event));
}

void CSkinTrackbar::MoveTo(int pos) {
    // The position is compared after the move, so a request that leaves the trackbar where it was
    // reports nothing.
    const int before = GetPos();
    SetPos(pos);
    ReportMoveEnd(before);
}

void CSkinTrackbar::keyPressEvent(QKeyEvent* event) {
    const int before = GetPos();
    CImageTrackbar::keyPressEvent(event);
    ReportMoveEnd(before);
}

void CSkinTrackbar::ReportMoveEnd(int before) {
    if (GetPos() != before)
        owner_->OnSkinTrackbarIndex(index_, TB_ENDTRACK, GetPos());
}

void CSkinTrackbar::mouseReleaseEvent(QMouseEvent* event) {
    // Another button ends no drag, and its release goes no further.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // Cleared before the owner is called, so that a move handled in a nested event loop is not
    // taken for dragging.
    dragging_ = false;
    QPointer<CSkinTrackbar> self(this);
    owner_->OnSkinTrackbarIndex(index_, TB_ENDTRACK, GetPos());
    if (self)
        CImageTrackbar::mouseReleaseEvent(event);
}
