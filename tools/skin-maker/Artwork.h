// The program's pictures outside the skin windows: the application and
// voice-mail icons and the notifier's background (bitmap resource 141).
#pragma once

#include <QImage>

namespace skinmaker {

QImage AppIcon(int size, bool voiceMail);

// 148 x 120, a light card the notifier writes its black and blue text on.
QImage NotifierBackground();

} // namespace skinmaker
