/*
 * Computes pop-up rectangles in plain integers. The link id selects a placement, its mode text
 * becomes a number, and that number selects the formula that sets the pop-up against the screen or
 * the main window. KeepOnScreen is a separate last step, because the formulas alone may leave part
 * of a large pop-up outside.
 */
#include "dialer/popups/PopupPlacement.h"

#include <algorithm>

int ParseMode(QStringView text) {
    static constexpr const char16_t* kModes[] = {u"POS",   u"CENTER", u"LEFT",
                                                 u"RIGHT", u"TOP",    u"BOTTOM"};
    // The table's order must follow PopupMode: "LEFT" at index 2 gives 3, POPUP_LEFT.
    for (int i = 0; i < 6; ++i)
        if (text == QStringView(kModes[i]))
            return i + 1;
    return POPUP_NONE;
}

const PopupPlacementSpec* FindPlacement(const PlacementMap& placements, int urlId) {
    // The cast to unsigned keeps the mask well defined for negative ids. Id 65541 (0x10005) finds
    // the placement stored for 5.
    const auto key = static_cast<unsigned>(urlId) & 0xFFFFu;
    for (const auto& [id, spec] : placements)
        if ((static_cast<unsigned>(id) & 0xFFFFu) == key)
            return &spec;
    return nullptr;
}

PopupRect PlacePopup(const PopupPlacementSpec* placement, int screenWidth, int screenHeight,
                     const WinRect& m) {
    const int W = screenWidth;
    // On a display 1080 high H is 1055; a pop-up 300 high beside a main window with its top at 800
    // would end at 1100, so it moves up to 755.
    const int H = screenHeight - 25;
    const CPopupPlacement rule(placement ? placement->rect : WinRect{},
                               placement ? QStringView(placement->mode) : QStringView());
    if (rule.Mode() == POPUP_NONE)
        return {0, 0, W, H};
    const int w = rule.Rect().Width();
    const int h = rule.Rect().Height();
    // Beside the main window: its top, unless the pop-up would run off the
    // bottom.
    const int besideY = m.top + h > H ? H - h : m.top;
    // Above or below: centred on the main window, held on the screen.
    int centredX = std::max(m.left + m.Width() / 2 - w / 2, 0);
    if (centredX + w > W)
        centredX = W - w;
    switch (rule.Mode()) {
    case POPUP_POS:
        return {rule.Rect().left, rule.Rect().top, w, h};
    case POPUP_CENTER:
        return {(W - w) / 2, (H - h) / 2, w, h};
    case POPUP_LEFT:
        return {std::max(m.left - w, 0), besideY, w, h};
    case POPUP_RIGHT:
        return {m.right + w > W ? W - w : m.right, besideY, w, h};
    case POPUP_TOP:
        return {centredX, std::max(m.top - h, 0), w, h};
    default: // POPUP_BOTTOM
        return {centredX, m.bottom + h > H ? H - h : m.bottom, w, h};
    }
}

PopupRect KeepOnScreen(const PopupRect& frame, const PopupRect& available) {
    PopupRect out = frame;
    out.width = std::min(frame.width, available.width);
    out.height = std::min(frame.height, available.height);
    // The size is cut first so that clamp's upper bound never falls below its lower one. With 1920
    // available from 0, a frame 400 wide at 1900 moves to 1520.
    out.x = std::clamp(frame.x, available.x, available.x + available.width - out.width);
    out.y = std::clamp(frame.y, available.y, available.y + available.height - out.height);
    return out;
}
